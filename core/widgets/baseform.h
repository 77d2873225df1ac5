#pragma once

#include <QDialog>
#include <QFont>

#include <memory>

class QKeyEvent;
class QTableView;

namespace kelvora {

class TFrm_BaseForm;

// The restyling of one window: one pass over its controls, by exact class,
// that gives every control of a kind the same frame, hints and key
// behaviour. It lives as long as the window and receives the key and mouse
// events of the controls it styled.
class TComRaizeStyle : public QObject
{
    Q_OBJECT
public:
    explicit TComRaizeStyle(TFrm_BaseForm* form);
    void ApplyFormStyle();
    // A lookup box styled by the pass takes typed text after all (a box
    // that also accepts a typed number or a free text beside its picker).
    static void AllowTyping(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFrm_BaseForm* m_form;
};

// Styles one grid: flat, odd-row colour, fixed colour, font, whole rows
// selected, several rows with Ctrl and Shift, the row number drawn in
// column 0.
void StyleGrid(QTableView* grid);

// The font every window uses: "宋体" 9 point, with the CJK fonts of the
// desktop as fall-backs.
QFont DefaultFormFont();

// The root of the system's windows. A base cannot see the controls that a
// derived window makes in its constructor, so creation has a second step:
// FormCreate, run by CreateForm after construction (descendants override it
// and call the base first); it runs the restyling pass. The window sees
// every key of its controls first (FormKeyDown), is centred when shown and
// closes through FormCloseQuery and FormClose.
class TFrm_BaseForm : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_BaseForm(QWidget* parent = nullptr);
    ~TFrm_BaseForm() override;

    virtual void FormCreate();
    bool isFormCreated() const { return m_created; }
    // Closes the window (the modal run ends with the current result).
    void Close();
    TComRaizeStyle* restyler() const { return FStyle.get(); }

protected:
    virtual void FormShow();
    virtual bool FormCloseQuery() { return true; }
    virtual void FormClose();
    // Sees every key pressed in the window before the focused control;
    // returns true when the key is used up.
    virtual bool FormKeyDown(QKeyEvent* event);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    void done(int result) override;

protected:
    std::unique_ptr<TComRaizeStyle> FStyle;

private:
    bool m_created = false;
    bool m_closing = false;
};

// Makes a window and runs the second step of its creation.
template <class T, class... Args> std::unique_ptr<T> CreateForm(Args&&... args)
{
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    form->FormCreate();
    return form;
}

// Moves the focus to the next control of the window's tab order.
void FocusNextControl(QWidget* window);

// Every window's caption is its own text. Qt appends the application's
// display name to each window title ("系统提示 — Kelvora-…", which a box's
// title bar then cuts); an empty display name keeps titles as set.
void UseOwnWindowCaptions();

// Ends the program from within a window: every open window is marked as
// ending and closed, so a window's closing question (the main window's
// "确实要退出吗？") is not asked, and the message loop stops. Before the loop
// runs (at start-up) the windows close and the start-up ends by its status.
void EndProgram();
// Whether EndProgram closed this window: it closes without a question.
bool ProgramEnding(const QWidget* window);

} // namespace kelvora
