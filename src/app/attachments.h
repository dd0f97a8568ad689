#pragma once
// The attachment folder "doc" (beside the program, or beside the database of
// an installed program, or where the setting AttachmentFolder says), which
// holds the documents questions name. Stored names come from the database, so only a
// bare file name may ever be opened from it.

#include <QString>

namespace qorvel {

// True for a bare file name: no folder part, not "." or "..", not absolute,
// no drive prefix.
bool IsPlainFileName(const QString& name);
// The attachment folder with a trailing "/" (AttachmentFolderFor of
// base/settings.h for the open database). Written "doc" or "Doc" (any letter
// case): the one found is used; with none found, AppFolder() + "doc/" for a
// program run from its own folder.
QString AttachmentFolder();
// Real path of an existing attachment file (its name matched ignoring case,
// as the desktops that typed it did), or empty text when the name is empty,
// not a plain file name, names no file of the folder, or names a link that
// leads out of it. The writer and the attachment buttons both look up here.
QString AttachmentPath(const QString& name);

} // namespace qorvel
