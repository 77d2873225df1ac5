/*
 * Follows a camera picture from the live view through the still and the crop frame to the written
 * file, without a real camera. The fake source is put in through CaptureSourceFactory, and its
 * four solid colours show from a single pixel which part of the picture a crop took. The geometry
 * routines are tested directly; the window is driven by a callback queued before ShowCameraCapture
 * opens it. The picture and frame files are shared between tests, so the fixture removes them.
 */
#include "core/messages.h"
#include "register/capture.h"
#include "register/widgets/captopicfrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelvora;
using test::clickButton;

namespace {

// A camera that shows a picture of four coloured quarters, or fails to start.
class FakeCamera : public CaptureSource
{
public:
    explicit FakeCamera(bool works) : m_works(works) {}
    // Records and returns the same flag, so after a failed start isStarted() stays false and the
    // window still counts the camera as not running.
    bool start(QWidget*) override { return m_started = m_works; }
    bool isStarted() const override { return m_started; }
    QImage grabFrame() override
    {
        QImage frame(640, 480, QImage::Format_RGB32);
        QPainter p(&frame);
        p.fillRect(0, 0, 320, 240, Qt::red);
        p.fillRect(320, 0, 320, 240, Qt::green);
        p.fillRect(0, 240, 320, 240, Qt::blue);
        p.fillRect(320, 240, 320, 240, Qt::yellow);
        return frame;
    }
    void showFormatDialog(QWidget*) override {}
    void showSourceDialog(QWidget*) override {}
    void stop() override { m_started = false; }

private:
    bool m_works;
    bool m_started = false;
};

// Scaling and JPEG compression shift colours slightly, so each channel may be off by up to 39. The
// four test colours stay distinct, as any two of them differ by 255 in at least one channel.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

// The crop frame stays inside the picture, however far it is dragged.
TEST(CaptureCrop, TheFrameIsPushedBackInsideThePicture)
{
    const QRect picture(0, 0, 320, 240);
    const struct
    {
        QRect frame;
        // A frame that fits keeps its size and is only moved: at 300 wide in a 320 wide picture, x
        // can be at most 20, so 100 becomes 20. One larger than the picture is cut down to it.
        QRect expected;
    } cases[] = {
        {{5, 5, 300, 220}, {5, 5, 300, 220}},
        {{-30, -4, 300, 220}, {0, 0, 300, 220}},
        {{100, 100, 300, 220}, {20, 20, 300, 220}},
        {{-10, 200, 300, 220}, {0, 20, 300, 220}},
        {{0, 0, 400, 300}, {0, 0, 320, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1,%2").arg(c.frame.x()).arg(c.frame.y()).toStdString());
        EXPECT_EQ(ClampCropFrame(c.frame, picture), c.expected);
    }
}

// The frame is taken in the captured picture's own pixels: on a 640 × 480
// picture shown at 320 × 240, the view's top-left quarter is the picture's.
TEST(CaptureCrop, TheFrameIsTakenInThePicturesPixels)
{
    FakeCamera camera(true);
    const QImage captured = camera.grabFrame();
    const QImage topLeft =
        CropCapturedPicture(captured, QRect(0, 0, 160, 120), CaptureViewSize, CaptureResultSize);
    ASSERT_EQ(topLeft.size(), CaptureResultSize);
    EXPECT_TRUE(near(topLeft.pixelColor(10, 10), Qt::red));
    EXPECT_TRUE(near(topLeft.pixelColor(270, 190), Qt::red));
    // This crop proves the scaling. Doubled, the frame starts at 340,260 and lies in the yellow
    // quarter; taken unscaled it would lie wholly in the red one.
    const QImage lowerRight = CropCapturedPicture(captured, QRect(170, 130, 100, 100),
                                                  CaptureViewSize, CaptureResultSize);
    EXPECT_TRUE(near(lowerRight.pixelColor(140, 100), Qt::yellow));
    EXPECT_TRUE(CropCapturedPicture(QImage(), QRect(0, 0, 10, 10), CaptureViewSize,
                                    CaptureResultSize)
                    .isNull());
}

class CapToPicTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // Copied before any test replaces the factory, so that TearDown can give later tests the
        // original source.
        m_factory = CaptureSourceFactory();
        // A picture left by an earlier run would make the checks for the file's existence
        // meaningless.
        QFile::remove(CapturePicturePath());
    }
    void TearDown() override
    {
        CaptureSourceFactory() = m_factory;
        QFile::remove(CapturePicturePath());
        QFile::remove(CaptureFramePath());
        test::WindowTest::TearDown();
    }
    void useCamera(bool works)
    {
        // Has to be set before ShowCameraCapture is called. The flag is captured by value, since
        // the factory is called after this function has returned.
        CaptureSourceFactory() = [works] { return std::make_unique<FakeCamera>(works); };
    }

private:
    std::function<std::unique_ptr<CaptureSource>()> m_factory;
};

// Without a camera the window says so, and every step that needs a picture
// says what is missing; leaving returns "-1" and removes an older pic.Jpg.
TEST_P(CapToPicTest, WithoutACameraTheWindowSaysSo)
{
    useCamera(false);
    {
        // The inner scope closes the file, and so writes it out, before the window opens.
        QFile old(CapturePicturePath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older picture");
    }
    runner->then([this](QDialog& d) {
        auto& w = static_cast<TFrm_CapToPic&>(d);
        EXPECT_EQ(w.windowTitle(), "摄像头拍照");
        EXPECT_EQ(test::ScreenFitProblems(&w), QStringList());
        // The order matters: Btn_Start fails first, so the later steps still find no running
        // camera and no picture.
        const QList<std::pair<QPushButton*, QString>> steps{
            {w.Btn_Start, "启动摄像头失败，请确认摄像头已安装以及驱动程序安装的正确性！"},
            {w.Btn_Capture, "请先启动摄像头！"},
            {w.Btn_Format, "请先启动摄像头！"},
            {w.Btn_Crop, "您还没有拍照"},
        };
        for (const auto& [button, text] : steps) {
            clickButton(button);
            EXPECT_EQ(messages->texts().last(), text);
        }
        // "确定 F5" without a result asks; Cancel stays, OK leaves.
        messages->answer(mb::IdCancel);
        // With Cancel as the answer the window stays open and the older picture is still there; it
        // goes only when the window is left.
        clickButton(w.Btn_OK);
        EXPECT_EQ(messages->texts().last(), "您还没有剪裁照片，是否退出？");
        EXPECT_TRUE(QFile::exists(CapturePicturePath()));
        clickButton(w.Btn_OK);
    });
    EXPECT_EQ(ShowCameraCapture("0"), "-1");
    EXPECT_FALSE(QFile::exists(CapturePicturePath()));
}

// A picture is taken, cropped twice and confirmed with F5: pic.Jpg holds
// the second crop at 280 × 200; taking it anew returns to the live picture.
TEST_P(CapToPicTest, APictureIsTakenCroppedAndWritten)
{
    useCamera(true);
    // Whatever the umask, the still and the picture are the owner's only.
    const mode_t previous = ::umask(022);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_CapToPic&>(d);
        // A child widget counts as visible only when its window is shown, which the panel checks
        // below depend on.
        w.show();
        clickButton(w.Btn_Start);
        clickButton(w.Btn_Capture);
        EXPECT_EQ(w.Btn_Capture->text(), "重新拍照");
        EXPECT_TRUE(w.Pan_Still->isVisible());
        EXPECT_FALSE(w.Pan_Video->isVisible());
        EXPECT_TRUE(QFile::exists(CaptureFramePath()));
        EXPECT_EQ(w.Shape_Crop->geometry(), QRect(5, 5, 300, 220));

        w.Shape_Crop->setGeometry(0, 0, 150, 110);
        clickButton(w.Btn_Crop);
        // Doubled, this frame covers 340,260 to the picture's lower right corner, all yellow,
        // while the first crop was all red. Yellow in the written file therefore shows that the
        // second crop replaced the first.
        w.Shape_Crop->setGeometry(170, 130, 150, 110);
        clickButton(w.Btn_Crop);
        test::pressKey(&w, Qt::Key_F5);
    });
    EXPECT_EQ(ShowCameraCapture("0"), "2");
    ::umask(previous);
    EXPECT_EQ(QFileInfo(CaptureFramePath()).permissions() & others, QFile::Permissions());
    EXPECT_EQ(QFileInfo(CapturePicturePath()).permissions() & others, QFile::Permissions());
    QImageReader reader(CapturePicturePath());
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage written = reader.read();
    ASSERT_EQ(written.size(), CaptureResultSize);
    EXPECT_TRUE(near(written.pixelColor(140, 100), Qt::yellow));

    runner->then([](QDialog& d) {
        auto& w = static_cast<TFrm_CapToPic&>(d);
        w.show();
        clickButton(w.Btn_Start);
        clickButton(w.Btn_Capture);
        // The same button takes the still and, pressed again, drops it and goes back to the live
        // picture.
        clickButton(w.Btn_Capture);
        EXPECT_EQ(w.Btn_Capture->text(), "拍照");
        EXPECT_TRUE(w.Pan_Video->isVisible());
        clickButton(w.Btn_Cancel);
    });
    EXPECT_EQ(ShowCameraCapture("0"), "-1");
    // The file confirmed by the first run was still there, so this shows that cancelling removes
    // an earlier result too.
    EXPECT_FALSE(QFile::exists(CapturePicturePath()));
}

KELVORA_DB_TEST_SUITE(CapToPicTest);
