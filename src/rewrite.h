// The protocol of one save: its backup, its rewrite and the mark that guards it, the finish of a
// write that a run left unfinished, and the undo. Told once, here.
//
// The files
// ---------
// Beside the save `S` (own_files.h): its backup `S.bak`; the mark `S.strip-user-ids.bak.bak`, a
// file that says, while it is there, that the save's original is in its backup and the save may
// be half written, and holds the save's identity; and a run's new copy
// `S.strip-user-ids-<pid>.bak.bak`. The save is held (opened, locked against other runs, and where
// the system can, other programs kept out) from step 1 to the end.
//
// The steps of strip_user_id, by their operations, which messages and the fault tables name
// ---------------------------------------------------------------------------------------
// After each step: which files are there, and where the original is if the run stops there.
//  1. "open for writing": the save is opened for reading and writing without emptying it or
//     waiting, checked to be a regular file, and locked; its mark is looked for, and the unfinished
//     copies of it that the walk found are removed (remove_copies_of). On the disk: as before, less
//     those copies. The original: the save.
//     When the mark is there, a run stopped during step 5: see "The finish" below.
//  2. "read": the save is read whole. A save that holds no user ID and is its backup's rewrite is
//     done: nothing changes. One that is what a write from the backup leaves when it stops before
//     its end, its mark lost with the power, is left: it must never be backed up over its
//     original; so is one without user IDs whose backup can't be read. On the disk: as before.
//     The original: the save.
//  3. "back up": unless its backup is read-only, the save is copied to the new copy, with its
//     permissions and owner, and flushed. On the disk: the save, any earlier backup, the copy.
//     The original: the save (and the copy). On failure the copy is removed.
//  4. "replace backup": right before it, the save's path must still lead to the held save,
//     unchanged since step 1 (a save renamed over meanwhile may have been backed up by another run
//     over a folder inside this one's), or the copy is removed, the backup path keeps what it held,
//     and the save is left. Then the copy replaces the backup path by its name, the mark is
//     created, and the folder is flushed, which puts both names on the disk; then the save must be
//     unchanged still (a change between the check and the rename), or the mark is removed and the
//     save left. On the disk: the save, its backup, the mark. The original: the save and the
//     backup.
//  5. "write": the save is emptied, written anew with its user IDs emptied, and flushed; its path
//     must still lead to it, as long as what was written, and where nothing kept other programs
//     out, it must read back so. The mark is removed while the save is still held, then the save
//     is closed. During it, on the disk: the save (half written), its backup, the mark. The
//     original: the backup, and the mark says so. After it: the save and its backup.
//     A save that another program changed meanwhile, or may have (a lease whose wait ran out),
//     keeps its mark, so that the next run leaves it until the player chooses. One that another
//     program holds so that it can't be emptied (mapped into memory, on Windows) is left before a
//     byte is written: the mark that this run made goes, one of an earlier run's stays.
//
// The finish
// ----------
// A marked save is finished from its backup when it is what an unfinished write leaves: a
// beginning of the backup's rewrite, or of the backup itself (an unfinished undo), no longer, any
// byte of it possibly zero (blocks that a power cut lost); step 5 is then done again, from the
// backup read in pieces, without a new backup. Any other marked save, or one whose backup can't be
// read, is left as it is, with its mark; but where the mark records the identity of the save that
// it was made for (own_files.h), and the save's path leads to a file of another identity now (the
// game saved again after the run stopped, or the player put a file there), the mark is removed,
// said beside the outcome, and the save goes on from step 2 as one played on: its original is
// itself, and the backup holds an older one. Where the mark records no identity, or the save's is
// file_identity::kind::unknown (on FAT and exFAT, say), the rule above holds.
//
// The undo (undo_strip_user_id)
// -----------------------------
// Steps 1 and 2 alike, but that a save that holds user IDs, is its backup already or has none
// needs nothing, and one that is not its backup's rewrite is left. Then the mark is created and
// the folder flushed, and step 5 writes the backup's own bytes into the save, which keeps its
// identity; the backup stays. The backup is read in pieces, each time checked again to be what
// the save was rewritten from, so that only the save is whole in memory. A marked save is finished
// the same way, towards the backup.
//
// What a failure does
// -------------------
// A failure that is one save's trouble returns left_as_it_was, and the run goes on; one that may
// be the disk's throws run_failure, which says where the save's original is. Each call that tells
// the two apart does so beside it in rewrite.cc, in a switch (or an if) over classify(), whose
// kinds reasons.h lists.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "outcome.h"
#include "own_files.h"

// What a save (and, for the report, its backup) is read into whole, kept by the run from one save
// to the next: a block of tens of MB made anew for each save is mapped and zeroed anew by the
// system each time (musl's allocator gives such blocks back at once), which costs about as much
// as the read.
struct save_buffers {
  std::string save, backup;
};

// Steps 1 to 5 on `save` (or its finish); `leftovers` are the unfinished copies found beside it,
// `kept` gets those that can't be removed. `mark_outgrown` says that the save had a mark made for
// another file, removed (the finish, above).
save_outcome strip_user_id(std::filesystem::path save,
                           const std::vector<std::filesystem::path>& leftovers,
                           std::vector<leftover_kept>& kept, save_buffers& buffers,
                           bool& mark_outgrown);

// The undo of `save`, where it takes back exactly what strip_user_id did. A save that holds user
// IDs, is its backup already or has none needs nothing (already_done); any other returns "undo"
// or "finish undo", and nothing changes.
save_outcome undo_strip_user_id(std::filesystem::path save,
                                const std::vector<std::filesystem::path>& leftovers,
                                std::vector<leftover_kept>& kept, save_buffers& buffers,
                                bool& mark_outgrown);
