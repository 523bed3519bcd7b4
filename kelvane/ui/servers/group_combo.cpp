/*
 * Builds an editable combo box that starts with nothing chosen and reads its text back trimmed,
 * whether it was picked or typed.
 */
#include "ui/servers/group_combo.h"

#include <QComboBox>

QComboBox* make_group_combo(const QStringList& groups, const QString& object_name) {
    auto* combo = new QComboBox();
    combo->setObjectName(object_name);
    combo->setEditable(true);
    // Pressing Enter leaves the typed text in the field without adding it to the offered groups.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(groups);
    combo->setCurrentIndex(-1); // none until picked or typed
    return combo;
}

QString chosen_group(const QComboBox* combo) { return combo->currentText().trimmed(); }
