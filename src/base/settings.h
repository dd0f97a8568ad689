#pragma once
// UserDefault.ini: a plain INI file, section [UserDefault], UTF-8 (a GBK
// file saved by hand is read too, and written back as UTF-8). Written
// through at once, since the program may end without closing steps.

#include <QString>

namespace qorvel {

// The program's folder with a trailing "/" (a root stays "/").
QString AppFolder();
// Tests point the application folder elsewhere; empty restores the default.
void SetAppFolderForTesting(const QString& folder);

// Run from a folder it may write (a build, a copy on a share), or beside a
// UserDefault.ini it may write, the program keeps UserDefault.ini, Data.mdb
// and doc/ beside itself. Installed (a folder the user may not write, or the
// one the package puts it in),
// a value set in the site file (SiteSettingsFile, /etc/qorvel/UserDefault.ini)
// is the value, and everything else is read from and written to the user's
// own file (UserSettingsFile, ~/.config/qorvel/UserDefault.ini).
bool IsInstalled();
// True when a program in folder counts as installed.
bool ProgramFolderIsInstalled(const QString& folder);
QString SiteSettingsFile();
QString UserSettingsFile();
// Tests simulate an installed program: installed -1 detects again, 0 or 1
// decides; empty paths restore the defaults.
void SetInstalledForTesting(int installed);
void SetSiteSettingsFileForTesting(const QString& path);
void SetUserSettingsFileForTesting(const QString& path);

// Value of key in section UserDefault. With no file given and a default given,
// a key without a value first gets the default written into the file. With a
// file given, the default is ignored.
QString ReadSetting(const QString& key, const QString& defaultValue = {},
                    const QString& filePath = {});
// Stores value (possibly empty) under key; the file is created when missing.
// False when the file could not be written (a full disk, no right): the old
// file is then left whole, and SettingsError() says why.
bool WriteSetting(const QString& key, const QString& value, const QString& filePath = {});
QString SettingsError();

// The pass mark as a percentage of a paper's full marks: PassPercent of
// UserDefault.ini, default 60 (written into the file on first use); a value
// that is no number from 0 to 100 counts as the default.
inline constexpr double kDefaultPassPercent = 60.0;
double PassPercent();

// The folder of the documents questions name. AttachmentFolder names it (a
// relative path counts from where the default would be); without it: doc/
// beside the program when run from its own folder; installed, doc/ beside the
// database file, or kServerAttachmentFolder for a database on a server
// (databaseFile empty). Written doc or Doc, the one found is used. Ends in "/".
inline constexpr const char* kAttachmentFolderKey = "AttachmentFolder";
inline constexpr const char* kServerAttachmentFolder = "/var/lib/qorvel/doc";
QString AttachmentFolderFor(const QString& databaseFile);

// Name of the file server offered as the default database location.
inline constexpr const char* kFileServerKey = "FileServer";
inline constexpr const char* kDefaultFileServer = "fileserver";
// Where a mounted share of that server is found on this platform.
QString DefaultNetworkDatabasePath();

} // namespace qorvel
