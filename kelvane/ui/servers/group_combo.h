#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

// The field for a server's group: the groups there are to pick from, or a
// new one typed in; empty at first.
QComboBox* make_group_combo(const QStringList& groups, const QString& object_name);
// The group chosen, its spaces around trimmed; empty: none.
QString chosen_group(const QComboBox* combo);
