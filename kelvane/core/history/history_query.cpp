/*
 * Filters and orders events in memory by the rules select_events applies in SQL, with the text
 * comparison done only here.
 */
#include "core/history/history_query.h"

#include <limits>

namespace {

qint64 order_id(const WatchEvent& event) {
    // Events not yet written are the latest to have arrived.
    return event.id == 0 ? std::numeric_limits<qint64>::max() : event.id;
}

} // namespace

bool history_query_matches(const HistoryQuery& query, const WatchEvent& event) {
    if (query.server && event.server != *query.server)
        return false;
    if (!query.kinds.isEmpty() && !query.kinds.contains(event.kind))
        return false;
    if (query.text.isEmpty())
        return true;
    // One field must hold the whole text: "web 1" does not match an object named "web" with id
    // "1".
    for (const QString* field :
         {&event.object_name, &event.object_id, &event.details, &event.server}) {
        if (field->contains(query.text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool history_newer_first(const WatchEvent& a, const WatchEvent& b) {
    const qint64 ta = a.server_time.toMSecsSinceEpoch();
    const qint64 tb = b.server_time.toMSecsSinceEpoch();
    if (ta != tb)
        return ta > tb;
    // Two unwritten events compare as equal, so only a stable sort keeps their order.
    return order_id(a) > order_id(b);
}
