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
