// Each field of a record held against what the editor reads as stored
// and what its dialogs make.
#include "prdriver/check.h"

#include "prdriver/text_form.h"

namespace {

template <std::size_t N>
void CheckLength(std::vector<Finding>& out, const CountedString<N>& s, const std::string& key) {
    // The capacity itself passes: a length of 40 in a sequence of 40 is fine, 50 is reported. Only
    // the stored count is compared, so an oversized length is never used to reach into the
    // content.
    if (s.Length > N)
        out.push_back({key + " length " + std::to_string(s.Length) + " is over its capacity of " + std::to_string(N)});
}

// Looks through the whole Content array, not just the first Length bytes, so one stray byte behind
// a length of 0 makes the answer false.
bool IsZero(const ByteSeq& s) {
    if (s.Length != 0) return false;
    for (std::uint8_t b : s.Content)
        if (b != 0) return false;
    return true;
}

}  // namespace

std::vector<Finding> Findings(const DriverInput& input) {
    std::vector<Finding> out;
    // An input whose size is not known is reported whatever Size holds.
    if (!input.Start.SizeKnown || input.Start.Size != DriverRecordSize)
        out.push_back({LengthInWords(input.Start) + ", not " + WithCommas(DriverRecordSize)});
    // The checks below read the record's fields, which needs a whole record; a shorter input keeps
    // its length finding alone.
    if (!input.Whole()) return out;
    const DriverRecord& record = input.Record;

    CheckLength(out, record.Description, "<DESC>");
    for (const auto& [entry, name] : {std::pair{&record.Init, "<INIT>"}, std::pair{&record.Fini, "<FINI>"}}) {
        if (GetMark(*entry) != 0)
            out.push_back({std::string(name) + " mark " + std::to_string(GetMark(*entry)) +
                           " is not 0; the editor never marks it"});
        CheckLength(out, entry->BeginSeq, name);
        if (!IsZero(entry->EndSeq))
            out.push_back({std::string(name) + "[end] " +
                           (entry->EndSeq.Length != 0 ? "is not empty" : "keeps bytes past its length 0") +
                           "; the editor never sets it"});
        CheckLength(out, entry->EndSeq, std::string(name) + "[end]");
    }
    // An int, since a uint8_t counter could never reach 256 and the loop would not end.
    for (int i = 0; i < 256; ++i) {
        const CodeEntry& entry = record.Codes[i];
        std::string key = EntryKey(static_cast<std::uint8_t>(i));
        std::uint16_t mark = GetMark(entry);
        bool empty = entry.BeginSeq.Length == 0 && entry.EndSeq.Length == 0;
        // Without a branch of its own, entry 0 with mark 1 would be reported as "neither 0 nor 0".
        if (i == 0 && mark != 0)
            out.push_back({"<0> is marked (mark " + std::to_string(mark) + "); the editor never marks entry 0"});
        else if (mark != 0 && mark != i)
            out.push_back({key + " mark " + std::to_string(mark) + " is neither 0 nor " + std::to_string(i)});
        // Apart from the test above, so one entry can give both findings: mark 1 on an empty entry
        // 0 does.
        if (mark != 0 && empty) out.push_back({key + " is marked with both sequences empty"});
        // An empty value accepted while the other sequence is set unmarks
        // the entry; entry 0 is never marked at all.
        if (mark == 0 && !empty && i != 0)
            out.push_back({key + " is not marked, so the editor does not list it, but a sequence is not empty", true});
        CheckLength(out, entry.BeginSeq, key + "[beg]");
        CheckLength(out, entry.EndSeq, key + "[end]");
    }
    return out;
}
