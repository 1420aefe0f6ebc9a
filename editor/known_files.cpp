#include "editor/known_files.h"

#include <cerrno>

#include "files/file_place.h"

namespace {

// Where the name leads now, kept; null where it leads to no file. The
// content is the caller's to fill, in place: a record is 21 KB.
FileContent* KeepPlace(Editor& ed, const std::string& name) {
    FilePlace place = FileReached(name);
    if (place.Path.empty()) return nullptr;
    KnownFile& known = ed.Known[place.Path];
    known.Device = place.Device;
    known.Inode = place.Inode;
    ed.LedTo[name] = place.Path;
    return &known.Content;
}

}  // namespace

void Remember(Editor& ed, const std::string& name, const FileContent& content) {
    if (!content.Regular) return;
    if (FileContent* known = KeepPlace(ed, name)) *known = content;
}

void RememberSaved(Editor& ed, const std::string& name) {
    if (FileContent* known = KeepPlace(ed, name)) {
        known->Regular = true;
        known->Size = DriverRecordSize;
        known->First = ed.Driver;
    }
}

FileCheck CheckMeanwhile(const Editor& ed, const std::string& name) {
    FilePlace now = FileReached(name);
    auto led = ed.LedTo.find(name);
    bool named = led != ed.LedTo.end();
    if (now.Path.empty()) {
        if (!named) return {};
        // A file removed meanwhile has nothing to lose; a link swapped in
        // that leads to no file yet still leads elsewhere.
        if (now.Error == ENOENT) {
            if (now.ToBe.empty() || now.ToBe == led->second) return {};
            return {Meanwhile::Elsewhere};
        }
        return {Meanwhile::Unreachable, now.Error};
    }
    // Another spelling of a known file is checked as that file.
    auto known = ed.Known.find(named ? led->second : now.Path);
    if (known == ed.Known.end()) return {};
    const KnownFile& then = known->second;
    // Led elsewhere, even to the same device and inode: a file system may
    // give a new file the inode of one just removed.
    if (now.Path != known->first) return {Meanwhile::Elsewhere};
    bool sameFile = now.Device == then.Device && now.Inode == then.Inode;
    bool same = false;
    FileResult read = StillHolds(now.Path, then.Content, same);
    if (read.Number == ENOENT) return {};
    if (!read.Succeeded()) return {Meanwhile::Unreadable, read.Number};
    // A copy with the very same bytes, as another editor's save leaves, loses nothing.
    if (same) return {};
    return {sameFile ? Meanwhile::Changed : Meanwhile::Replaced};
}
