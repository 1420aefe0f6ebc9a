// Test support: the whole editor driven through the scripted keyboard,
// a run at a time or in steps, in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "driver/driver_record.h"
#include "editor/editor.h"
#include "editor/run_end.h"

inline const std::string Title = "Quorvellan Printer Configuration Program                  Version 2.10";
inline const std::string Separator(79, '=');
inline const std::string CommandPrompt = "Please enter code to change (Normal Character or <###> form):";
inline const std::string CommandList = "<INIT>, <FINI>, <DESC>, /DISP, /SAVE, and /QUIT are also valid.";

inline std::vector<std::uint8_t> Seq(const ByteSeq& s) { return {s.Content, s.Content + s.Length}; }

inline std::vector<std::uint8_t> FileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteRecord(const std::string& name, const DriverRecord& record) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
}

// One whole run on the keys: it ends when they run out, unless they quit.
struct Session {
    explicit Session(const std::string& keys) {
        Type(con, keys);
        outcome = RunEditor(ed);
    }
    Console con;
    Editor ed{con};
    RunOutcome outcome;
};

struct EditorTest : testing::Test {
    Console con;
    std::unique_ptr<Editor> ed = std::make_unique<Editor>(con);
    RunOutcome outcome;
    std::string dir;

    void SetUp() override {
        char templ[] = "/tmp/prconfig-editor-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // Work that a run keeps when its keys run out lands here.
        home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path home;

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // Runs a whole session on the keys; the run ends when they run out,
    // unless the keys quit first.
    void Run(const std::string& keys) {
        Type(con, keys);
        outcome = RunEditor(*ed);
    }
    // The screen as the user saw it when the keys ran out.
    std::string Row(int row) const { return RowText(con.Shown, row); }
    bool Bright(int column, int row) const { return CellAt(con.Shown, column, row).Bright; }
    const CodeEntry& Entry(int c) const { return ed->Driver.Codes[c]; }
};

// One run in steps, so that another writer can act between them.
struct SteppedRun {
    Console con;
    Editor ed{con};
    RunOutcome outcome;

    void Begin(const std::string& keys) {
        Type(con, keys);
        StartUp(ed);
    }
    // Commands, then a confirmed quit after which the run can go on.
    void Pause(const std::string& keys) {
        Type(con, keys + "/QUIT\ry");
        CommandLoop(ed);
        ed.QuitRequested = false;
    }
    // The rest of the run, to where the keys run out.
    void Finish(const std::string& keys) {
        Type(con, keys);
        try {
            CommandLoop(ed);
        } catch (const RunEnd& end) {
            outcome = end.Outcome;
        }
    }
    std::string Row(int row) const { return RowText(con.Shown, row); }
};
