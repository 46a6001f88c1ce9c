// Small helpers shared by the panes for pickers bound to text or numbers.
#pragma once

#include <QComboBox>
#include <QSignalBlocker>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

// Fills a picker with (label, value) pairs; the value is stored as item data.
inline void fillPicker(QComboBox* picker, const std::vector<std::pair<QString, QVariant>>& options) {
  for (const auto& [label, value] : options) picker->addItem(label, value);
}

// Selects the item whose data equals value, or none; no signal.
inline void selectValue(QComboBox* picker, const QVariant& value) {
  const QSignalBlocker block(picker);
  picker->setCurrentIndex(picker->findData(value));
}
