#pragma once

#include <QString>

#include <functional>

namespace kelvora {

// File operations on an SQLite database of the system: consistent copies of
// a live file, whole-file replacement and compaction. A live database is
// never copied byte for byte: a copy is written by SQLite (VACUUM INTO), so
// it holds the last committed state whatever other connections do, and a
// file is replaced only by renaming a complete copy over it.

// The date stamp of backup file names: "2024年03月01日17时05分".
QString DatabaseFileStamp();

// Writes a consistent copy of the database file source into a new,
// owner-only file in folder (the copy holds the password hashes) and
// flushes it to disk. The name is "." + stem + "-" + the process number +
// "-XXXXXX.part", so a copy that was killed half-way never looks like a
// backup; such leftovers of stem in folder (and the "-journal" files beside
// them) whose process no longer runs are removed first. Returns the file
// written, or an empty text (nothing is left behind).
// Removes from folder the partial copies (and their journals) that a killed
// compaction, backup or restore left: those of a process that no longer runs.
// The program calls it for its database folder and its exit-backup folder
// when it starts.
void RemoveStalePartialCopies(const QString& folder);

QString SnapshotDatabase(const QString& source, const QString& folder, const QString& stem);

// Renames from over to (replacing it in one step) and flushes the folder;
// false when the rename failed (from is then left as it was).
bool ReplaceFileAtomically(const QString& from, const QString& to);

// Gives the complete copy partial the name stem + ".db", or stem + "(2).db"
// and so on when that name is taken: an earlier copy is never replaced.
// Returns the name given, or an empty text (partial is then removed).
QString RenameWithoutReplacing(const QString& partial, const QString& stem);

// Whether the file begins with the SQLite header. An empty file does not:
// SQLite would take it for a new database and write into it.
bool HasSqliteHeader(const QString& path);

// What a file chosen as a database of this system turned out to be.
enum class DatabaseFileKind
{
    System,     // an SQLite database holding the system's tables
    Foreign,    // an SQLite database of something else
    NotDatabase // unreadable, or not an SQLite database at all
};

// Looks at the file without changing it: the SQLite header, an integrity
// check, and whether its schema objects are the system's own (every table
// of the shipped schema with its columns, no table of another, no view and
// no trigger); a database that is not is Foreign.
DatabaseFileKind ExamineDatabaseFile(const QString& path);

// The outcome of an operation that replaces a database file.
enum class ReplaceOutcome
{
    Done,
    InUse,  // another connection holds the file: nothing was changed
    Failed, // the copy or the rename failed: nothing was changed
};

// Replaces the database file target by a copy that make writes into the
// empty file it is given (returning false on failure), a partial copy
// beside target named as SnapshotDatabase names them after target's file
// name; stale ones of a killed replacement are removed first. Meanwhile target is
// locked exclusively, so no other connection reads or writes it between
// the copy and the rename; a file that another connection holds open is
// left alone (InUse). The caller's own connections to target must be
// closed. make runs with the open, exclusively locked source connection's
// name as its first argument and the empty file as its second.
ReplaceOutcome ReplaceDatabaseFile(
    const QString& target, const std::function<bool(const QString& lockedConnection,
                                                    const QString& emptyFile)>& make);

// Compacts the database file in place of itself: VACUUM into a temporary
// file beside it, then a rename over it. The caller's connections must be
// closed.
ReplaceOutcome CompactDatabaseFile(const QString& path);

// Replaces the database file target by a consistent copy of source (which
// is only read). The caller's connections to target must be closed.
ReplaceOutcome RestoreDatabaseFile(const QString& target, const QString& source);

} // namespace kelvora
