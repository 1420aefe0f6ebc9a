// Any file as a driver: every screen that shows the record stays within
// its fields, whatever the length bytes say, and sends the terminal no
// control byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal_output.h"
#include "driver/code_notation.h"
#include "driver/driver_file.h"
#include "editor/display.h"
#include "editor/editor.h"
#include "editor/run_end.h"

namespace {

// The file lives in memory, under a name that the editor opens like any
// other, so a crashing input leaves nothing behind.
int gFd = -1;
std::string gFile;

void WriteFile(const std::uint8_t* data, std::size_t size) {
    if (gFd < 0) {
        gFd = memfd_create("driver", MFD_CLOEXEC);
        if (gFd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        gFile = "/proc/self/fd/" + std::to_string(gFd);
    }
    if (ftruncate(gFd, 0) != 0) {
        std::perror("ftruncate");
        std::abort();
    }
    for (std::size_t done = 0; done < size;) {
        ssize_t n = pwrite(gFd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            std::perror("pwrite");
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
}

bool IsControl(char32_t g) { return g < 0x20 || (g >= 0x7F && g <= 0x9F) || g > 0x10FFFF; }

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "driver_file_fuzzer: %s\n", what.c_str());
    std::abort();
}

// What the terminal would be sent for each cell, in either kind of locale.
void CheckGlyphs(const Screen& s, const std::string& where, int lastRow = ScreenRows) {
    for (int row = 1; row <= lastRow; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell& cell = CellAt(s, column, row);
            for (bool utf8 : {true, false}) {
                char32_t g = GlyphFor(cell.Byte, cell.Bright, utf8).Glyph;
                if (IsControl(g))
                    Fail(where + ": byte " + std::to_string(cell.Byte) + " at column " + std::to_string(column) +
                         " row " + std::to_string(row) + " shows as control " +
                         std::to_string(static_cast<unsigned>(g)) + (utf8 ? " (UTF-8)" : " (ASCII)"));
            }
        }
    }
}

std::string Text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The row holds exactly this text and nothing after it.
void ExpectRow(const Screen& s, int row, const std::string& text, const std::string& where) {
    for (int column = 1; column <= ScreenColumns; ++column) {
        std::size_t k = static_cast<std::size_t>(column - 1);
        std::uint8_t want = k < text.size() ? static_cast<std::uint8_t>(text[k]) : 0;
        if (CellAt(s, column, row).Byte != want)
            Fail(where + ": row " + std::to_string(row) + " column " + std::to_string(column) + " holds " +
                 std::to_string(CellAt(s, column, row).Byte) + ", not " + std::to_string(want));
    }
}

std::string Notation(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes)
        text += IsLiteralByte(b) ? std::string(1, static_cast<char>(b)) : "<" + std::to_string(b) + ">";
    return text;
}

std::string Notation(std::uint8_t b) { return Notation(std::span(&b, 1)); }

// Everything written since the screen was cleared, in order. Sequences
// never show a byte 0, so the cells left empty are skipped.
std::string Written(const Screen& s) {
    std::string text;
    for (int row = 1; row <= s.Row; ++row)
        for (int column = 1; column <= ScreenColumns; ++column)
            if (std::uint8_t b = CellAt(s, column, row).Byte) text += static_cast<char>(b);
    return text;
}

void ExpectWritten(const Console& con, const std::string& text, const std::string& where) {
    if (Written(con.Model) != text) Fail(where + " shows \"" + Written(con.Model) + "\", not \"" + text + "\"");
    CheckGlyphs(con.Model, where, con.Model.Row);
}

// The description row shows the description cut to its capacity. Long
// entries may scroll it away, so it is drawn with the other fields empty;
// their bytes are not zero, so that a read past the description shows.
void CheckDescriptionRow(const DriverRecord& record) {
    auto alone = std::make_unique<DriverRecord>();
    std::memset(alone.get(), 'x', sizeof *alone);
    alone->Description = record.Description;
    alone->Init.BeginSeq.Length = 0;
    alone->Fini.BeginSeq.Length = 0;
    for (CodeEntry& entry : alone->Codes) SetMark(entry, 0);
    Console con;
    ShowDriver(con, *alone, 0);
    ExpectRow(con.Model, 2, "Description :" + Text(Value(record.Description)), "the description row");
    ExpectRow(con.Model, 3, "", "the row below the description");
}

// The record lives in a heap block of its own here, so that a read past
// its last field is caught; each sequence must show exactly its value.
void ShowDirectly(const DriverRecord& record, std::uint8_t pick) {
    Console con;
    for (unsigned start : {0u, 1u, 100u, 200u, 250u, 255u, unsigned{pick}}) {
        ClearScreen(con);
        ShowDriver(con, record, static_cast<std::uint16_t>(start));
        CheckGlyphs(con.Model, "ShowDriver from " + std::to_string(start));
    }
    CheckDescriptionRow(record);

    ClearScreen(con);
    ShowInit(con, record);
    ExpectWritten(con, "<INIT>:" + Notation(Value(record.Init.BeginSeq)), "ShowInit");
    ClearScreen(con);
    ShowFini(con, record);
    ExpectWritten(con, "<FINI>:" + Notation(Value(record.Fini.BeginSeq)), "ShowFini");
    // Every entry, marked or not, as the code entry dialog shows it.
    for (int c = 0; c <= 255; ++c) {
        auto b = static_cast<std::uint8_t>(c);
        const CodeEntry& entry = record.Codes[c];
        ClearScreen(con);
        ShowEntry(con, entry, b);
        ExpectWritten(con,
                      Notation(b) + "[beg]:" + Notation(Value(entry.BeginSeq)) + Notation(b) + "[end]:" +
                          Notation(Value(entry.EndSeq)),
                      "ShowEntry " + std::to_string(c));
    }
}

std::string Code(unsigned byte) { return "<" + std::to_string(byte) + ">"; }

// Each step ends when its keys run out somewhere inside a dialog, so the
// screen is checked as that dialog left it; then input is given back and
// the command loop goes on with the same editor.
void RunDialogs(const DriverRecord& loaded, std::uint8_t pick1, std::uint8_t pick2) {
    const std::vector<std::string> steps = {
        "<DESC>\r",                // stops at "New:" with the description shown
        "<DESC>\r\rn",             // refused
        "<INIT>\r",
        "<INIT>\r\rn",
        "<FINI>\r\rn",
        "/DISP\r<1>\r",            // each display start, then the command prompt
        "/DISP\r<128>\r",
        "/DISP\r<250>\r",
        "/DISP\r<255>\r",
        "/DISP\r" + Code(pick1) + "\r",
        "/DISP\r<0>\r",
        "A\r",                     // stops at "Begin:" with the entry shown
        "A\r\rn",                  // stops at "End:" with the entry shown again
        "<0>\r\rn\rn",
        "<27>\r\rn",
        "<255>\r\rn",
        Code(pick1) + "\r",
        Code(pick2) + "\r\rn\rn",
        "AB\r",                    // not a single byte
        "/SAVE\r",
    };

    auto console = std::make_unique<Console>();
    Console& con = *console;
    auto editor = std::make_unique<Editor>(con);
    Type(con, "y" + gFile + "\r" + steps[0]);
    RunEditor(*editor);
    CheckGlyphs(con.Model, steps[0]);
    // Rows 23 and 24 stay empty unless the description ran past its field.
    ExpectRow(con.Model, 21, "Description :" + Text(Value(loaded.Description)), "the description dialog");
    ExpectRow(con.Model, 23, "", "the description dialog");
    ExpectRow(con.Model, 24, "", "the description dialog");
    // Otherwise the keys below would land in the wrong prompts.
    if (editor->DriverFileName != gFile || std::memcmp(&editor->Driver, &loaded, sizeof loaded) != 0)
        Fail("the editor did not load the file that LoadDriver accepted");
    for (std::size_t i = 1; i < steps.size(); ++i) {
        con.Failure = 0;
        con.InputEnded = false;
        Type(con, steps[i]);
        try {
            CommandLoop(*editor);
        } catch (const RunEnd&) {
        }
        CheckGlyphs(con.Model, steps[i]);
    }

    // A change accepted, so the loop draws the new description among the
    // record's hostile fields; then a confirmed quit, which writes nothing.
    con.Failure = 0;
    con.InputEnded = false;
    Type(con, "<DESC>\rnew\ry/QUIT\ry");
    try {
        CommandLoop(*editor);
    } catch (const RunEnd&) {
        Fail("the run ended before the confirmed quit");
    }
    CheckGlyphs(con.Model, "after a changed description");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WriteFile(data, size);

    auto record = std::make_unique<DriverRecord>();
    if (!LoadDriver(*record, gFile).Succeeded()) return 0;  // too short: nothing to show

    std::uint8_t pick1 = data[1];
    std::uint8_t pick2 = data[DriverRecordSize - 1];
    ShowDirectly(*record, pick1);
    RunDialogs(*record, pick1, pick2);
    return 0;
}
