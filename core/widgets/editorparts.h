#pragma once

#include "core/dataset.h"

#include <QFrame>
#include <QList>
#include <QStringList>
#include <QToolButton>

#include <functional>

namespace kelvora {

// The symbols of the keypad, in the order of its buttons.
const QStringList& SymbolKeypadCaptions();

// The symbol keypad of the editors: a narrow column of flat buttons that do
// not take the focus, so the text box keeps its caret.
QFrame* BuildSymbolKeypad(QWidget* parent, const std::function<void(const QString&)>& onClick,
                          QList<QToolButton*>* buttons);

// Inserts the symbol at the caret of the window's focused bound text box
// (one line or rich text); the caret stays before the symbol.
void InsertSymbolAtFocus(QWidget* window, const QString& symbol);

// Whether the editor may move towards the start (or the end) of the
// records: says so at the first or last record, else asks confirm.
bool RecordMoveAllowed(const DataSet* dataSet, bool towardsStart,
                       const std::function<bool()>& confirm);

} // namespace kelvora
