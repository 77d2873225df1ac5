#include "core/widgets/application.h"
#include "tests/support/recorder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// An object whose event handler throws what it is told to.
class Thrower : public QObject
{
public:
    std::function<void()> raise;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            raise();
        return QObject::event(e);
    }
};

} // namespace

TEST(ApplicationExceptionFilter, OnlyALockedFileIsReported)
{
    ASSERT_NE(qobject_cast<KelvoraApplication*>(QCoreApplication::instance()), nullptr);
    test::ScopedMessageRecorder rec;
    Thrower t;
    const std::function<void()> cases[] = {
        [] { throw FileLockedError("locked"); },
        [] { throw std::runtime_error("database"); },
        [] { throw 42; },
    };
    for (const auto& c : cases) {
        t.raise = c;
        QEvent e(QEvent::User);
        QCoreApplication::sendEvent(&t, &e);
    }
    EXPECT_EQ(rec->texts(), QStringList{"文件被其他程序独占，请重新打开文件！"});
}

// Qt's own dialogs and buttons speak Chinese: the application loads Qt's
// translations.
TEST(ApplicationTranslations, QtsOwnTextsAreChinese)
{
    const struct
    {
        const char* context;
        const char* source;
    } texts[] = {
        {"QPlatformTheme", "Cancel"},
        {"QFileDialog", "Look in:"},
        {"QColorDialog", "Select Color"},
        {"QPrintDialog", "Print"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.source);
        const QString translated = QCoreApplication::translate(t.context, t.source);
        EXPECT_NE(translated, QString::fromLatin1(t.source));
        bool chinese = false;
        for (const QChar c : translated)
            chinese = chinese || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
        EXPECT_TRUE(chinese) << translated.toStdString();
    }
}
