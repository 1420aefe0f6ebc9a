#include "editor/known_files.h"

#include <cerrno>

#include "files/file_place.h"

void Remember(Editor& ed, const std::string& name, const FileContent& content) {
    if (!content.Regular) return;
    FilePlace place = FileReached(name);
    if (place.Path.empty()) return;
    // In place: a record is 21 KB, and a temporary would be copied twice.
    KnownFile& known = ed.Known[place.Path];
    known.Content = content;
    known.Device = place.Device;
    known.Inode = place.Inode;
    ed.LedTo[name] = place.Path;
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
    FileContent content;
    FileResult read = ReadContent(now.Path, content);
    if (read.Number == ENOENT) return {};
    if (!read.Succeeded()) return {Meanwhile::Unreadable, read.Number};
    // A copy with the very same bytes, as another editor's save leaves, loses nothing.
    if (SameContent(content, then.Content)) return {};
    return {sameFile ? Meanwhile::Changed : Meanwhile::Replaced};
}
