#pragma once

#include <QString>

namespace kelvora {

// Making a home folder ready to run on SQLite: db/ with the template
// database, a fresh working database whose administrator gets his name and
// password, and set.ini naming the SQLite kind; report/ and locWWW/ beside
// them. What is already there is kept.

// The administrator of a fresh working database: KELVORA_ADMIN_NAME and
// KELVORA_ADMIN_PASSWORD, both "admin" when unset.
struct HomeAdministrator
{
    QString name;
    QString password;
    static HomeAdministrator fromEnvironment();
};

// Prepares the home folder. templateFrom, when given, is copied over the
// home's template; otherwise a missing template is made from the schema.
// guidePage, when given, is copied to locWWW/first.htm unless one is there.
// Everything made is owner-only. False with the reason in *error.
bool PrepareHome(const QString& home, const QString& templateFrom, const QString& guidePage,
                 const HomeAdministrator& admin, QString* error);

// The shared data folder of an installed program (<prefix>/share/kelvora
// beside <prefix>/bin), when it holds the installed template; else empty.
QString InstalledDataDir();

// On the first start of an installed program: when the home folder has no
// working database or no template yet, makes what is missing from the
// installed template. Nothing to do (true) for a home that is ready or a
// program that is not installed (the data module then names the command
// that prepares the home).
bool EnsureInstalledHome(QString* error);

} // namespace kelvora
