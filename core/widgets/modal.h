#pragma once

#include <QDialog>

#include <functional>
#include <memory>

namespace kelvora {

// Every modal show of a window goes through one runner. The program's runner
// calls exec(); tests install one that drives the window from a script and
// returns the result the script leaves, so any window runs headless.
class ModalRunner
{
public:
    virtual ~ModalRunner() = default;
    virtual int run(QDialog& dialog) = 0;
};

std::shared_ptr<ModalRunner> setModalRunner(std::shared_ptr<ModalRunner> runner);

// Shows the dialog modally through the current runner; returns its result.
int RunModal(QDialog& dialog);

// A runner for tests: each modal show calls the next script step with the
// dialog (after it is shown, so its widgets exist); the step clicks, types
// or closes. The result is the dialog's result when the step returns. With
// no step left the dialog is rejected.
class ScriptedModalRunner : public ModalRunner
{
public:
    using Step = std::function<void(QDialog&)>;
    void then(Step step) { m_steps.push_back(std::move(step)); }
    int run(QDialog& dialog) override;
    int shown() const { return m_shown; }
    bool pending() const { return !m_steps.empty(); }

private:
    std::vector<Step> m_steps;
    int m_shown = 0;
};

} // namespace kelvora
