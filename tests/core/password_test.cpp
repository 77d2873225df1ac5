/*
 * Checks password hashing: each hash carries its own salt, so two hashes of one password differ
 * while both verify it, and a changed digit or a leading blank is refused.
 */
#include "core/password.h"

#include <gtest/gtest.h>

using namespace kelvora;

TEST(Password, HashIsSaltedAndVerifies)
{
    const QString a = HashPassword("计量2024");
    const QString b = HashPassword("计量2024");
    ASSERT_TRUE(a.startsWith("$argon2id$"));
    EXPECT_NE(a, b); // a salt of its own each time
    EXPECT_FALSE(a.contains("计量2024"));
    EXPECT_TRUE(VerifyPassword("计量2024", a));
    EXPECT_TRUE(VerifyPassword("计量2024", b));
    EXPECT_FALSE(VerifyPassword("计量2025", a));
    EXPECT_FALSE(VerifyPassword(" 计量2024", a));
    EXPECT_TRUE(VerifyPassword("", HashPassword("")));
}

TEST(Password, StoredValuesThatAreNotTheProtectedFormNeverMatch)
{
    // Each value is offered as its own password, so a fallback to comparing plain text would match
    // and fail here.
    for (const QString& stored :
         {QString(), QStringLiteral("admin"), QStringLiteral("$argon2id$v=19$broken"),
          QStringLiteral("$argon2i$v=19$m=4096,t=3,p=1$c2FsdA$aGFzaA")})
        EXPECT_FALSE(VerifyPassword(stored, stored)) << stored.toStdString();
}
