/*
 * Takes a picture from a camera, lets the user cut a part out of it and writes that part to the
 * capture picture file. TFrm_CapToPic talks to the camera through a CaptureSource from the
 * factory, so it also opens in a build without camera support. The usual path is start, capture,
 * crop, OK: a capture fills m_captured, a crop turns it into m_result, and OK saves that. The
 * video and the still share one place, and the capture button's caption tells which is showing.
 * ShowCameraCapture runs the window and returns its result code.
 */
#include "register/widgets/captopicfrm.h"

#include "core/apppaths.h"
#include "core/messages.h"
#include "core/widgets/application.h"
#include "core/widgets/modal.h"
#include "register/capture.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#ifdef KELVORA_HAVE_CAMERA
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#endif

namespace kelvora {

namespace {

const QString CaptureCaption = QStringLiteral("拍照");
const QString UnknownFailureText = QStringLiteral("未知异常，请重新启动软件！");

// A source without a camera: nothing starts.
class NoCameraSource : public CaptureSource
{
public:
    // The refusal brings up the window's message about a failed start. As isStarted stays false
    // too, the capture and settings buttons stop at their own check.
    bool start(QWidget*) override { return false; }
    bool isStarted() const override { return false; }
    QImage grabFrame() override { return {}; }
    void showFormatDialog(QWidget*) override {}
    void showSourceDialog(QWidget*) override {}
    void stop() override {}
};

#ifdef KELVORA_HAVE_CAMERA
// The first camera of the system through Qt Multimedia, shown in a video
// widget filling the viewfinder.
class QtCameraSource : public CaptureSource
{
public:
    ~QtCameraSource() override { stop(); }

    bool start(QWidget* viewfinder) override
    {
        // Starts the camera inside the viewfinder. It may be called again after stop: the camera
        // object is made anew, the video widget is reused.
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        if (inputs.isEmpty())
            return false;
        // The system's default camera is preferred; the first of the list serves when no default
        // is set.
        const QCameraDevice device = QMediaDevices::defaultVideoInput().isNull()
                                         ? inputs.first()
                                         : QMediaDevices::defaultVideoInput();
        m_camera = std::make_unique<QCamera>(device);
        // The window's sizes suit the camera's 320 × 240 best.
        for (const QCameraFormat& f : device.videoFormats())
            if (f.resolution() == CaptureViewSize) {
                // The first format of exactly this size is taken. When the camera has none, its
                // own default stays in force.
                m_camera->setCameraFormat(f);
                break;
            }
        if (!m_view) {
            m_view = new QVideoWidget(viewfinder);
            m_view->setGeometry(viewfinder->rect());
            m_view->setAspectRatioMode(Qt::KeepAspectRatio);
        }
        // A child widget added to a window that is already on screen stays hidden until it is
        // shown.
        m_view->show();
        m_session.setCamera(m_camera.get());
        m_session.setVideoOutput(m_view);
        m_camera->start();
        if (m_camera->error() != QCamera::NoError) {
            // Releasing the camera makes isStarted return false after a failed start.
            stop();
            return false;
        }
        return true;
    }

    // Asks the camera itself, so one that has stopped by itself later is reported as not started.
    bool isStarted() const override { return m_camera && m_camera->isActive(); }

    QImage grabFrame() override
    {
        if (!m_view || !m_view->videoSink())
            return {};
        const QVideoFrame frame = m_view->videoSink()->videoFrame();
        // Before the first frame has arrived the result is a null image, which the caller must
        // test for.
        return frame.isValid() ? frame.toImage() : QImage();
    }

    void showFormatDialog(QWidget* parent) override
    {
        if (!m_camera)
            return;
        QDialog dialog(parent);
        dialog.setWindowTitle(QStringLiteral("视频格式"));
        auto* form = new QFormLayout(&dialog);
        auto* formats = new QComboBox(&dialog);
        const QList<QCameraFormat> list = m_camera->cameraDevice().videoFormats();
        // Entries are added in the order of the list, so an index in the box is also an index into
        // it. A 640 × 480 format with 30 frames reads "640 × 480，30 帧/秒".
        for (const QCameraFormat& f : list)
            formats->addItem(QStringLiteral("%1 × %2，%3 帧/秒")
                                 .arg(f.resolution().width())
                                 .arg(f.resolution().height())
                                 .arg(f.maxFrameRate(), 0, 'f', 0));
        // indexOf gives -1 when the current format is not listed; the first entry is then shown.
        formats->setCurrentIndex(std::max(0, int(list.indexOf(m_camera->cameraFormat()))));
        form->addRow(QStringLiteral("分辨率："), formats);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        // With no formats the box has no current entry, its index is -1, and accepting changes
        // nothing.
        if (RunModal(dialog) == QDialog::Accepted && formats->currentIndex() >= 0)
            m_camera->setCameraFormat(list.value(formats->currentIndex()));
    }

    void showSourceDialog(QWidget* parent) override
    {
        if (!m_camera)
            return;
        QDialog dialog(parent);
        dialog.setWindowTitle(QStringLiteral("视频调整"));
        auto* form = new QFormLayout(&dialog);
        auto* exposure = new QDoubleSpinBox(&dialog);
        exposure->setRange(-2.0, 2.0);
        exposure->setSingleStep(0.5);
        exposure->setValue(m_camera->exposureCompensation());
        form->addRow(QStringLiteral("曝光补偿："), exposure);
        auto* balance = new QComboBox(&dialog);
        const QList<QPair<QString, QCamera::WhiteBalanceMode>> modes{
            {QStringLiteral("自动"), QCamera::WhiteBalanceAuto},
            {QStringLiteral("日光"), QCamera::WhiteBalanceSunlight},
            {QStringLiteral("阴天"), QCamera::WhiteBalanceCloudy},
            {QStringLiteral("白炽灯"), QCamera::WhiteBalanceTungsten},
            {QStringLiteral("荧光灯"), QCamera::WhiteBalanceFluorescent}};
        // The mode is stored as the entry's data, so reading it back does not depend on the order
        // of the entries.
        for (const auto& [name, mode] : modes)
            balance->addItem(name, int(mode));
        // A current mode outside these five gives -1 and shows the first entry, 自动.
        balance->setCurrentIndex(std::max(0, balance->findData(int(m_camera->whiteBalanceMode()))));
        form->addRow(QStringLiteral("白平衡："), balance);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        if (RunModal(dialog) != QDialog::Accepted)
            return;
        m_camera->setExposureCompensation(float(exposure->value()));
        const auto mode = QCamera::WhiteBalanceMode(balance->currentData().toInt());
        // A mode the camera does not support is passed over without a message; the exposure set
        // above still applies.
        if (m_camera->isWhiteBalanceModeSupported(mode))
            m_camera->setWhiteBalanceMode(mode);
    }

    void stop() override
    {
        // May be called repeatedly, as the window does on closing and again when destroyed. The
        // session lets go of the camera before the camera is deleted; the video widget stays for
        // another start.
        if (m_camera)
            m_camera->stop();
        m_session.setCamera(nullptr);
        m_camera.reset();
    }

private:
    QMediaCaptureSession m_session;
    std::unique_ptr<QCamera> m_camera;
    QVideoWidget* m_view = nullptr; // a child of the viewfinder
};
#endif

} // namespace

// Returns the factory by reference, so it can be replaced. The window calls it once in its
// constructor, so a replacement must be set before the window is made.
std::function<std::unique_ptr<CaptureSource>()>& CaptureSourceFactory()
{
    static std::function<std::unique_ptr<CaptureSource>()> factory =
        []() -> std::unique_ptr<CaptureSource> {
#ifdef KELVORA_HAVE_CAMERA
        return std::make_unique<QtCameraSource>();
#else
        return std::make_unique<NoCameraSource>();
#endif
    };
    return factory;
}

// ---- the crop frame -------------------------------------------------------------------

CropFrame::CropFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Shape_Crop"));
    setStyleSheet(QStringLiteral("#Shape_Crop { border: 2px solid red; background: transparent; }"));
    setCursor(Qt::SizeAllCursor);
    setToolTip(QStringLiteral("拖动红框，可以调整取景范围"));
}

void CropFrame::mousePressEvent(QMouseEvent* event)
{
    // The point gripped inside the frame; without it the frame's corner would jump to the pointer
    // at the first move.
    m_grab = event->position().toPoint();
    event->accept();
}

void CropFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !parentWidget())
        return;
    // The position is relative to the frame where it now stands. With the frame at (5, 5), gripped
    // at (10, 10) and the pointer now at (30, 15), the parent point is (35, 20) and the new corner
    // (25, 10).
    const QPoint topLeft = mapToParent(event->position().toPoint()) - m_grab;
    // The size is passed on as it is and the frame is held against the parent's rectangle, here
    // that of the still picture.
    setGeometry(ClampCropFrame(QRect(topLeft, size()), parentWidget()->rect()));
    event->accept();
}

// ---- the window -----------------------------------------------------------------------

TFrm_CapToPic::TFrm_CapToPic(const QString& mode, QWidget* parent)
    : QDialog(parent), FMode(mode), m_source(CaptureSourceFactory()())
{
    setObjectName(QStringLiteral("Frm_CapToPic"));
    setWindowTitle(QStringLiteral("摄像头拍照"));
    setFixedSize(698, 466);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("摄像头拍照"), this);
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    heading->setFont(big);
    layout->addWidget(heading);

    auto* pictures = new QHBoxLayout;
    GB_View = new QGroupBox(QStringLiteral("取景框"), this);
    GB_View->setObjectName(QStringLiteral("GB_View"));
    auto* viewLayout = new QVBoxLayout(GB_View);
    // The video and the still panel lie over each other in this fixed place, outside any layout,
    // and are swapped by hiding one and showing the other.
    auto* place = new QWidget(GB_View);
    place->setFixedSize(CaptureViewSize);
    Pan_Video = new QWidget(place);
    Pan_Video->setObjectName(QStringLiteral("Pan_Video"));
    Pan_Video->setGeometry(QRect(QPoint(0, 0), CaptureViewSize));
    Pan_Video->setStyleSheet(QStringLiteral("background: black;"));
    Pan_Video->setAttribute(Qt::WA_StyledBackground);
    Pan_Still = new QWidget(place);
    Pan_Still->setObjectName(QStringLiteral("Pan_Still"));
    Pan_Still->setGeometry(QRect(QPoint(0, 0), CaptureViewSize));
    Image_Still = new QLabel(Pan_Still);
    Image_Still->setObjectName(QStringLiteral("Image_Still"));
    Image_Still->setGeometry(QRect(QPoint(0, 0), CaptureViewSize));
    // The picture is stretched to the label, so label coordinates are not picture coordinates: a
    // 640 × 480 picture appears here at half its size.
    Image_Still->setScaledContents(true);
    Image_Still->setToolTip(QStringLiteral("拖动红框，可以调整取景范围"));
    // As a child of the still, the frame vanishes with it and its geometry is in the still's own
    // coordinates.
    Shape_Crop = new CropFrame(Image_Still);
    Pan_Still->hide();
    viewLayout->addWidget(place, 0, Qt::AlignCenter);
    pictures->addWidget(GB_View);

    GB_Result = new QGroupBox(QStringLiteral("剪裁结果"), this);
    GB_Result->setObjectName(QStringLiteral("GB_Result"));
    auto* resultLayout = new QVBoxLayout(GB_Result);
    auto* resultPlace = new QWidget(GB_Result);
    resultPlace->setFixedSize(CaptureViewSize);
    Image_Result = new QLabel(resultPlace);
    Image_Result->setObjectName(QStringLiteral("Image_Result"));
    Image_Result->setFrameShape(QFrame::Box);
    resultLayout->addWidget(resultPlace, 0, Qt::AlignCenter);
    pictures->addWidget(GB_Result);
    layout->addLayout(pictures);

    Lab_Note = new QLabel(QStringLiteral("摄像头分辨率系统推荐默认 320*240 为最佳效果"), this);
    Lab_Note->setObjectName(QStringLiteral("Lab_Note"));
    layout->addWidget(Lab_Note);

    auto* buttons = new QHBoxLayout;
    // The member pointer comes in by reference, so the lambda fills it. Auto-default is off so
    // that Enter does not press one of the buttons by chance.
    auto button = [this, buttons](QPushButton*& b, const char* name, const QString& text) {
        b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
    };
    button(Btn_Start, "Btn_Start", QStringLiteral("启动摄像头"));
    button(Btn_Capture, "Btn_Capture", QStringLiteral("拍照"));
    button(Btn_Crop, "Btn_Crop", QStringLiteral("裁剪"));
    button(Btn_Format, "Btn_Format", QStringLiteral("视频格式"));
    button(Btn_Source, "Btn_Source", QStringLiteral("视频调整"));
    buttons->addStretch(1);
    button(Btn_OK, "Btn_OK", QStringLiteral("确定 F5"));
    button(Btn_Cancel, "Btn_Cancel", QStringLiteral("取消&C"));
    layout->addLayout(buttons);

    connect(Btn_Start, &QPushButton::clicked, this, Guarded(this, &TFrm_CapToPic::Btn_StartClick));
    connect(Btn_Capture, &QPushButton::clicked, this,
            Guarded(this, &TFrm_CapToPic::Btn_CaptureClick));
    connect(Btn_Crop, &QPushButton::clicked, this, Guarded(this, &TFrm_CapToPic::Btn_CropClick));
    connect(Btn_Format, &QPushButton::clicked, this,
            Guarded(this, &TFrm_CapToPic::Btn_FormatClick));
    connect(Btn_Source, &QPushButton::clicked, this,
            Guarded(this, &TFrm_CapToPic::Btn_SourceClick));
    connect(Btn_OK, &QPushButton::clicked, this, Guarded(this, &TFrm_CapToPic::Btn_OKClick));
    connect(Btn_Cancel, &QPushButton::clicked, this,
            Guarded(this, &TFrm_CapToPic::Btn_CancelClick));
}

TFrm_CapToPic::~TFrm_CapToPic()
{
    // The camera is stopped while the video widget still exists; the base class deletes the child
    // widgets after this body.
    if (m_source)
        m_source->stop();
}

void TFrm_CapToPic::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The instrument mode's frames and result box.
    Image_Result->clear();
    // No layout manages the crop frame or the result label, so these rectangles stand until the
    // user drags the frame.
    Shape_Crop->setGeometry(QRect(QPoint(5, 5), CaptureCropSize));
    Image_Result->setGeometry(QRect(QPoint(5, 5), CaptureResultSize));
}

void TFrm_CapToPic::showLive()
{
    // The caption is also the state that Btn_CaptureClick tests, so it must change together with
    // the panels.
    Btn_Capture->setText(QStringLiteral("拍照"));
    Pan_Still->hide();
    Pan_Video->show();
}

void TFrm_CapToPic::Btn_StartClick()
{
    if (!m_source->start(Pan_Video))
        ShowMessageBox(
            QStringLiteral("启动摄像头失败，请确认摄像头已安装以及驱动程序安装的正确性！"));
}

void TFrm_CapToPic::Btn_CaptureClick()
{
    // Any other caption means a still is showing: this press goes back to the live picture and
    // takes none; the next one captures.
    if (Btn_Capture->text() != QStringLiteral("拍照")) {
        showLive();
        return;
    }
    if (!m_source->isStarted()) {
        ShowMessageBox(QStringLiteral("请先启动摄像头！"));
        return;
    }
    // The frame is saved after PrepareOwnerOnlyFile has succeeded for that path; the tests below
    // run in that order and stop at the first failure.
    const QImage frame = m_source->grabFrame();
    // The still is the owner's only, as everything in the home.
    if (frame.isNull() || !PrepareOwnerOnlyFile(CaptureFramePath()) ||
        !frame.save(CaptureFramePath(), "BMP")) {
        ShowMessageBox(QStringLiteral("拍摄照片失败"));
        ShowMessageBox(UnknownFailureText);
        showLive();
        return;
    }
    // The picture is read back from the file, so what is shown and cropped is what was really
    // saved.
    QImage still(CaptureFramePath());
    if (still.isNull()) {
        ShowMessageBox(UnknownFailureText);
        showLive();
        return;
    }
    // Replaced after the whole capture has succeeded. After a failure the earlier picture remains
    // here, but showLive has hidden the still, and cropping is refused.
    m_captured = still;
    Image_Still->setPixmap(QPixmap::fromImage(m_captured));
    Btn_Capture->setText(QStringLiteral("重新拍照"));
    Pan_Video->hide();
    Pan_Still->show();
}

void TFrm_CapToPic::Btn_CropClick()
{
    // A picture may remain in m_captured after the return to live video, so the still must also be
    // showing.
    if (m_captured.isNull() || !Pan_Still->isVisibleTo(this)) {
        ShowMessageBox(QStringLiteral("您还没有拍照"), QStringLiteral("系统提示"),
                       mb::IconQuestion);
        return;
    }
    // The label's size goes along with the frame, because the frame is measured on the stretched
    // label and not on the picture.
    const QImage result = CropCapturedPicture(m_captured, Shape_Crop->geometry(),
                                              Image_Still->size(), Image_Result->size());
    // A failed crop leaves the earlier result and its code in place.
    if (result.isNull())
        return;
    m_result = result;
    Image_Result->setPixmap(QPixmap::fromImage(m_result));
    // Kept apart from FResult until OK is pressed, so a crop alone does not count as a finished
    // capture.
    FCropCode = QStringLiteral("2");
}

void TFrm_CapToPic::Btn_FormatClick()
{
    // The settings dialogs work on a running camera, so both buttons ask for the start first.
    if (!m_source->isStarted()) {
        ShowMessageBox(QStringLiteral("请先启动摄像头！"));
        return;
    }
    m_source->showFormatDialog(this);
}

void TFrm_CapToPic::Btn_SourceClick()
{
    if (!m_source->isStarted()) {
        ShowMessageBox(QStringLiteral("请先启动摄像头！"));
        return;
    }
    m_source->showSourceDialog(this);
}

void TFrm_CapToPic::Btn_OKClick()
{
    // Without a crop there is nothing to save. Agreeing to leave is treated as a cancel, with the
    // result "-1"; otherwise the window stays open.
    if (m_result.isNull()) {
        if (AskOkCancel(QStringLiteral("您还没有剪裁照片，是否退出？")))
            Btn_CancelClick();
        return;
    }
    // The file is written before anything is shut down, so after a failure the crop and the camera
    // are still there for another try.
    if (!WriteCapturePicture(m_result, CapturePicturePath())) {
        ShowMessageBox(UnknownFailureText);
        return;
    }
    FResult = FCropCode;
    m_closing = true;
    m_source->stop();
    accept();
}

void TFrm_CapToPic::Btn_CancelClick()
{
    FResult = QStringLiteral("-1");
    // A picture of an earlier capture is not taken for this one.
    QFile::remove(CapturePicturePath());
    m_closing = true;
    m_source->stop();
    // The base version is called directly, since this class's own reject returns at once when
    // m_closing is set.
    QDialog::reject();
}

void TFrm_CapToPic::reject()
{
    // Esc and the window's close button cancel.
    if (!m_closing)
        Btn_CancelClick();
}

void TFrm_CapToPic::keyPressEvent(QKeyEvent* event)
{
    // Plain F5 acts as the OK button; with a modifier the key goes on to the base class.
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        Btn_OK->setFocus();
        Btn_OKClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Returns "2" when a crop was saved and "-1" when the user cancelled or the window could not be
// made.
QString ShowCameraCapture(const QString& mode)
{
    std::unique_ptr<TFrm_CapToPic> window;
    try {
        window = std::make_unique<TFrm_CapToPic>(mode);
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(CaptureCaption));
        return QStringLiteral("-1");
    }
    RunModal(*window);
    return window->FResult;
}

} // namespace kelvora
