#pragma once

#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>

namespace kelvora {

// What the camera window takes its pictures from: a live picture shown in
// the viewfinder, one frame grabbed from it, and the camera's own format and
// picture settings.
class CaptureSource
{
public:
    virtual ~CaptureSource() = default;
    // Starts the live picture inside the viewfinder area; false when no
    // camera could be started.
    virtual bool start(QWidget* viewfinder) = 0;
    virtual bool isStarted() const = 0;
    // The frame shown now; a null image when there is none.
    virtual QImage grabFrame() = 0;
    virtual void showFormatDialog(QWidget* parent) = 0;
    virtual void showSourceDialog(QWidget* parent) = 0;
    virtual void stop() = 0;
};

// Makes the capture source of each camera window: the first camera through
// Qt Multimedia where the program was built with it. Tests replace it.
std::function<std::unique_ptr<CaptureSource>()>& CaptureSourceFactory();

// The crop frame: a red frame the operator drags over the still picture;
// it stays inside its parent.
class CropFrame : public QFrame
{
    Q_OBJECT
public:
    explicit CropFrame(QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_grab;
};

// "拍照": a still picture from the camera, cropped and written as pic.Jpg
// for the instrument's photo.
class TFrm_CapToPic : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_CapToPic(const QString& mode, QWidget* parent = nullptr);
    ~TFrm_CapToPic() override;

    void Btn_StartClick();
    void Btn_CaptureClick();
    void Btn_CropClick();
    void Btn_FormatClick();
    void Btn_SourceClick();
    void Btn_OKClick();
    void Btn_CancelClick();

    QGroupBox* GB_View;
    QWidget* Pan_Video;
    QWidget* Pan_Still;
    QLabel* Image_Still;
    CropFrame* Shape_Crop;
    QGroupBox* GB_Result;
    QLabel* Image_Result;
    QPushButton* Btn_Start;
    QPushButton* Btn_Capture;
    QPushButton* Btn_Crop;
    QPushButton* Btn_Format;
    QPushButton* Btn_Source;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;
    QLabel* Lab_Note;

    QString FMode;
    QString FResult = QStringLiteral("-1");
    QString FCropCode;

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showLive();
    std::unique_ptr<CaptureSource> m_source;
    QImage m_captured;
    QImage m_result;
    bool m_closing = false;
};

// Shows the camera window in the mode ("0": the instrument's photo); its
// result: "-1" when cancelled, else the crop code, with pic.Jpg written.
QString ShowCameraCapture(const QString& mode);

} // namespace kelvora
