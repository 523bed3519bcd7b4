// The Logs tab's search: highlighting, stepping through the matches, and
// the filter that shows only them.
#include "ui/docker/log_view.h"

#include "ui/docker/log_filter_model.h"
#include "ui/docker/log_line_delegate.h"
#include "ui/docker/log_model.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>

void LogView::apply_search() {
    m_search_timer.stop();
    const QString pattern = search_edit->text();
    m_search = LogSearch(pattern, regex_box->isChecked() ? LogSearch::Mode::RegularExpression
                                                         : LogSearch::Mode::Text);
    search_edit->setProperty("invalid", !m_search.is_valid());
    search_edit->setStyleSheet(m_search.is_valid() ? QString()
                                                   : QStringLiteral("border: 1px solid #e74c3c;"));
    m_delegate->set_search(m_search);
    m_current_match = -1;
    m_not_found = false;
    m_delegate->set_current_row(-1);
    if (filtering()) {
        const bool stick = _at_bottom();
        m_filter->set_search(m_search);
        if (stick)
            _scroll_to_bottom();
    }
    list->viewport()->update();
    _update_controls();
    _update_info();
}

void LogView::find_next(bool forward) {
    if (m_search_timer.isActive())
        apply_search();
    if (m_search.is_empty() || !m_search.is_valid())
        return;
    int from = m_current_match;
    if (from < 0) {
        // From what is in view: the first match below its top, or above
        // its bottom.
        const int top = _top_source_row();
        if (forward) {
            from = top - 1;
        } else {
            const QModelIndex last = list->indexAt(list->viewport()->rect().bottomLeft());
            const int bottom = last.isValid()
                                   ? (filtering() ? m_filter->source_row(last.row()) : last.row())
                                   : m_model->rowCount() - 1;
            from = bottom + 1;
        }
    }
    const int row = m_model->find(m_search, from, forward);
    m_current_match = row;
    m_not_found = row < 0;
    m_delegate->set_current_row(row);
    if (row >= 0)
        _show_source_row(row, false);
    list->viewport()->update();
    _update_info();
}

void LogView::_set_filtering(bool on) {
    if (on == filtering())
        return;
    // The line in view (the current match first) stays in view.
    const int keep = m_current_match >= 0 ? m_current_match : _top_source_row();
    const bool stick = _at_bottom();
    // A new model brings a new selection model; the old one would stay
    // connected to both and go through every change.
    QItemSelectionModel* old_selection = list->selectionModel();
    if (on) {
        m_filter->set_search(m_search);
        list->setModel(m_filter);
    } else {
        list->setModel(m_model);
        // Nothing left to keep in step with.
        m_filter->set_search(LogSearch());
    }
    delete old_selection;
    if (stick)
        _scroll_to_bottom();
    else if (keep >= 0)
        _show_source_row(keep, m_current_match < 0);
    _update_info();
}
