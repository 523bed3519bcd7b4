/*
 * Builds the command that streams a server's container events, turns its output into DockerEvents,
 * and turns those into the WatchEvents a person is told. Bytes enter through feed(), which joins
 * them into lines; take_line() keeps the clock line and hands the others to parse_docker_event().
 * take() then applies each event to the state kept under its container id, while tick() reports
 * loops that end merely because time passed. Events must be taken in the order they arrive, since
 * a death is judged by the kill, oom and start before it. Events carry nanoseconds, the rules work
 * in milliseconds, and nothing here locks.
 */
#include "controllers/watch/docker_watch.h"
#include "controllers/docker/docker_command.h"
#include "core/text/json_text.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using json = nlohmann::ordered_json;

constexpr qint64 NANOS_PER_MS = 1'000'000;
constexpr qint64 NANOS_PER_S = 1'000'000'000;
// The latest second whose nanoseconds still fit into a qint64 (2262).
constexpr qint64 LAST_SECOND = std::numeric_limits<qint64>::max() / NANOS_PER_S;

// A time the engine gives, in ns since the epoch: a positive integer that
// fits. A negative time or one past 2262 is no event's; taken as one, it
// would stand as the last event seen and then as the place to resume from.
std::optional<qint64> nanos_in(const json& value, qint64 scale) {
    if (!value.is_number_integer())
        return std::nullopt;
    // The JSON library stores a parsed number without a minus sign as unsigned, so this is the
    // usual branch. The bound is checked before the cast, or a huge value would turn negative.
    // With a scale of NANOS_PER_S, 9223372036 still passes and 9223372037 does not.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n == 0 || n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max() / scale))
            return std::nullopt;
        return static_cast<qint64>(n) * scale;
    }
    const auto n = value.get<std::int64_t>();
    if (n <= 0 || n > std::numeric_limits<qint64>::max() / scale)
        return std::nullopt;
    return static_cast<qint64>(n) * scale;
}

// A missing field and one that is not a string both give an empty text, which the callers treat as
// not given.
QString text_of(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return QString();
    return QString::fromStdString(found->get<std::string>());
}

// The engine gives numbers among the attributes as text ("exitCode": "3").
std::optional<int> number_in(const QString& text) {
    // Empty text fails to convert, so a missing attribute stays nullopt and does not become 0,
    // which for an exit code would mean a job done.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A signal as `docker kill --signal` names it: a number, or "TERM"/"SIGTERM".
std::optional<int> signal_in(const QString& text) {
    if (auto number = number_in(text))
        return number;
    // "sigterm", "SIGTERM" and "term" all end as "TERM" and give 15. A name not listed below gives
    // nullopt.
    QString name = text.toUpper();
    if (name.startsWith(QLatin1String("SIG")))
        name = name.mid(3);
    if (name == QLatin1String("TERM"))
        return 15;
    if (name == QLatin1String("KILL"))
        return 9;
    if (name == QLatin1String("INT"))
        return 2;
    return std::nullopt;
}

} // namespace

QDateTime DockerEvent::time() const {
    return QDateTime::fromMSecsSinceEpoch(time_nano / NANOS_PER_MS, Qt::UTC);
}

QString docker_events_command(std::optional<qint64> since_nano) {
    // The clock line first, then the engine's stream, with its exit code;
    // it ends with the channel's input.
    QString args = QStringLiteral("events --format '{{json .}}' --filter type=container");
    // A replay from here may bring events that were taken before; ServerWatcher::_data drops those
    // stamped no later than its resume point.
    if (since_nano && *since_nano > 0)
        args += QStringLiteral(" --since ") + docker_command::unix_time(*since_nano);
    return docker_command::streaming(QStringLiteral("date +%s\n"), args);
}

std::optional<DockerEvent> parse_docker_event(QByteArrayView line) {
    const json value = parse_json(std::string_view(line.data(), static_cast<size_t>(line.size())));
    // A bare number or a list is valid JSON too, but only an object has the fields looked up
    // below.
    if (!value.is_object())
        return std::nullopt;
    const QString type = text_of(value, "Type");
    if (type != QLatin1String("container"))
        return std::nullopt;
    DockerEvent event;
    event.action = text_of(value, "Action");
    // The flat fields `status` and `id` stand in only where `Action` or the actor's `ID` is
    // missing or empty.
    if (event.action.isEmpty())
        event.action = text_of(value, "status");
    const auto actor = value.find("Actor");
    json attributes = json::object();
    if (actor != value.end() && actor->is_object()) {
        event.id = text_of(*actor, "ID");
        const auto found = actor->find("Attributes");
        if (found != actor->end() && found->is_object())
            attributes = *found;
    }
    if (event.id.isEmpty())
        event.id = text_of(value, "id");
    event.name = text_of(attributes, "name");
    // The id is the key of the container's state and the action chooses the rule, so neither can
    // be missing. An empty name is allowed: take() then keeps the one it knows.
    if (event.id.isEmpty() || event.action.isEmpty())
        return std::nullopt;
    // An integer `timeNano` decides alone: if it is out of range the event is dropped, without
    // falling back to `time`. Otherwise `time` is scaled up, so 1000 becomes 1000000000000.
    const auto nano = value.find("timeNano");
    const auto seconds = value.find("time");
    std::optional<qint64> at;
    if (nano != value.end() && nano->is_number_integer())
        at = nanos_in(*nano, 1);
    else if (seconds != value.end())
        at = nanos_in(*seconds, NANOS_PER_S);
    if (!at)
        return std::nullopt;
    event.time_nano = *at;
    if (event.action == QLatin1String("die"))
        event.exit_code = number_in(text_of(attributes, "exitCode"));
    if (event.action == QLatin1String("kill"))
        event.signal = signal_in(text_of(attributes, "signal"));
    return event;
}

QList<DockerEvent> DockerEventReader::feed(QByteArrayView data) {
    QList<DockerEvent> events;
    while (!data.isEmpty()) {
        const qsizetype end = data.indexOf('\n');
        const QByteArrayView piece = end < 0 ? data : data.first(end);
        if (!m_skipping) {
            // Checked before appending, so m_partial never grows past MAX_LINE: a line of 65536
            // bytes is kept, one of 65537 is skipped up to its newline.
            if (m_partial.size() + piece.size() > MAX_LINE) {
                m_partial.clear();
                m_skipping = true;
            } else {
                m_partial.append(piece);
            }
        }
        // No newline is left in this piece: m_partial and m_skipping carry the unfinished line
        // into the next call.
        if (end < 0)
            break;
        if (!m_skipping)
            take_line(m_partial, events);
        // Cleared only now, because take_line() reads through a view into this buffer.
        m_partial.clear();
        m_skipping = false;
        data = data.sliced(end + 1);
    }
    return events;
}

void DockerEventReader::take_line(QByteArrayView line, QList<DockerEvent>& events) {
    const QByteArrayView trimmed = line.trimmed();
    // Only the first line made of digits alone is taken as the clock. A later one goes to the
    // parser, which turns it down because it is no object.
    if (!m_started && !trimmed.isEmpty() &&
        std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        bool ok = false;
        const qint64 seconds = trimmed.toLongLong(&ok);
        // The bound keeps the multiplication below from overflowing.
        if (ok && seconds <= LAST_SECOND) {
            m_started = seconds * NANOS_PER_S;
            return;
        }
    }
    if (auto event = parse_docker_event(trimmed))
        events.append(*event);
}

// Fills in what all kinds share; details, exit code and quiet are left to the caller. `at_ms` is
// on the server's clock, `received` comes from the caller.
WatchEvent ContainerWatch::make(const QString& server, WatchKind kind, const QString& id,
                                const State& state, qint64 at_ms, const QDateTime& received) const {
    WatchEvent event;
    event.server = server;
    event.kind = kind;
    event.object_id = id;
    event.object_name = state.name;
    event.server_time = QDateTime::fromMSecsSinceEpoch(at_ms, Qt::UTC);
    event.received = received;
    return event;
}

QList<WatchEvent> ContainerWatch::take(const QString& server, const DockerEvent& event,
                                       const QDateTime& received) {
    QList<WatchEvent> out;
    // Handled before the lookup below, which would create a state for the container just removed.
    // This is the only place where a state is dropped.
    if (event.action == QLatin1String("destroy")) {
        m_containers.remove(event.id);
        return out;
    }
    State& state = m_containers[event.id];
    if (!event.name.isEmpty())
        state.name = event.name;
    const qint64 at = event.time_nano / NANOS_PER_MS;
    const qint64 window = std::chrono::milliseconds(m_rules.loop_window).count();
    // Both ends count: with a span of 30000, a stop asked at 1000 covers a death at 31000 but not
    // at 31001. A mark later than `at`, as after a clock stepping back, is not recent.
    auto recent = [&](const std::optional<qint64>& then, qint64 span) {
        return then && at - *then <= span && at >= *then;
    };

    if (event.action == QLatin1String("start")) {
        state.running = true;
        // A stop asked before this start must not excuse a death after it.
        state.stop_asked.reset();
        state.starts.append(at);
        // With a window of 300000, starts at 0, 100000 and 300000 all stay and make three; had the
        // last come at 300001, the first would drop out and two remain.
        state.starts.removeIf([&](qint64 t) { return at - t > window; });
        // in_loop stays set until tick() clears it, so further starts do not tell the same loop
        // again.
        if (!state.in_loop && state.starts.size() >= m_rules.loop_starts) {
            state.in_loop = true;
            WatchEvent loop = make(server, WatchKind::RestartLoop, event.id, state, at, received);
            const int minutes = static_cast<int>(m_rules.loop_window.count() / 60);
            loop.details =
                QCoreApplication::translate("ContainerWatch", "%n Starts in %1 min", nullptr,
                                            static_cast<int>(state.starts.size()))
                    .arg(std::max(1, minutes));
            out.append(loop);
        }
    } else if (event.action == QLatin1String("kill")) {
        // SIGKILL leaves no mark, so a container killed outright is told as died. Nor does it
        // erase the mark of a SIGTERM sent before it.
        if (event.signal == 15 || event.signal == 2)
            state.stop_asked = at;
    } else if (event.action == QLatin1String("oom")) {
        state.oom = at;
        WatchEvent oom = make(server, WatchKind::ContainerOom, event.id, state, at, received);
        oom.details =
            QCoreApplication::translate("ContainerWatch", "Vom Kernel beendet: Speicher erschöpft");
        out.append(oom);
    } else if (event.action == QLatin1String("die")) {
        state.running = false;
        // Without an exit code, -1 makes the death count as a failure; the event's own exit_code
        // then stays unset.
        const int code = event.exit_code.value_or(-1);
        const qint64 grace = std::chrono::milliseconds(m_rules.stop_grace).count();
        // An out-of-memory kill was told already; a container asked to stop
        // that ends was stopped; exit code 0 is a job done.
        const bool told = recent(state.oom, grace);
        const bool stopped = recent(state.stop_asked, grace);
        // Each mark accounts for one death only, so both are cleared once read.
        state.oom.reset();
        state.stop_asked.reset();
        // While restarts pile up, one death is told and then the loop; the
        // others are kept all the same.
        const bool looping = state.in_loop || recent(state.told_died, window);
        if (code != 0 && !told && !stopped) {
            // Quiet deaths do not move told_died. With a window of 300 s and no loop, a death at 0
            // s is told, one at 100 s is quiet, and one at 301 s is told again.
            if (!looping)
                state.told_died = at;
            WatchEvent died = make(server, WatchKind::ContainerDied, event.id, state, at, received);
            died.quiet = looping;
            if (event.exit_code)
                died.exit_code = code;
            died.details =
                event.exit_code
                    ? QCoreApplication::translate("ContainerWatch", "Exit-Code %1").arg(code)
                    : QCoreApplication::translate("ContainerWatch", "Exit-Code unbekannt");
            out.append(died);
        }
    } else if (event.action.startsWith(QLatin1String("health_status"))) {
        // "health_status: unhealthy" gives "unhealthy"; an action without a colon gives empty text
        // and changes nothing.
        const QString status = event.action.section(QLatin1Char(':'), 1).trimmed();
        if (status == QLatin1String("unhealthy") && state.health != Health::Unhealthy) {
            state.health = Health::Unhealthy;
            WatchEvent sick =
                make(server, WatchKind::ContainerUnhealthy, event.id, state, at, received);
            sick.details =
                QCoreApplication::translate("ContainerWatch", "Health-Check fehlgeschlagen");
            out.append(sick);
        } else if (status == QLatin1String("healthy")) {
            // Only a recovery is told; a first "healthy" after Unknown is just recorded.
            if (state.health == Health::Unhealthy) {
                WatchEvent well =
                    make(server, WatchKind::ContainerHealthy, event.id, state, at, received);
                well.details = QCoreApplication::translate("ContainerWatch",
                                                           "Health-Check wieder erfolgreich");
                out.append(well);
            }
            state.health = Health::Healthy;
        }
    }
    return out;
}

QList<WatchEvent> ContainerWatch::tick(const QString& server, const QDateTime& server_now,
                                       const QDateTime& received) {
    QList<WatchEvent> out;
    const qint64 now = server_now.toMSecsSinceEpoch();
    const qint64 calm = std::chrono::milliseconds(m_rules.recovered_after).count();
    for (auto it = m_containers.begin(); it != m_containers.end(); ++it) {
        State& state = it.value();
        // A container that is down between two restarts has not recovered, however long ago its
        // last start was.
        if (!state.in_loop || !state.running || state.starts.isEmpty())
            continue;
        const qint64 last_start = state.starts.last();
        if (now - last_start < calm)
            continue;
        state.in_loop = false;
        // The next loop needs loop_starts new starts, and with told_died cleared the next death is
        // told aloud again.
        state.starts.clear();
        state.told_died.reset();
        // Dated to the moment the calm time was reached, not to this tick: a last start at 1000000
        // with 300000 of calm gives 1300000.
        WatchEvent back = make(server, WatchKind::RestartLoopRecovered, it.key(), state,
                               last_start + calm, received);
        back.details = QCoreApplication::translate("ContainerWatch", "Läuft seit %n min stabil",
                                                   nullptr, static_cast<int>(calm / 60000));
        out.append(back);
    }
    return out;
}

// Lets ServerWatcher::_tick pass over servers for which tick() would have nothing to tell.
bool ContainerWatch::has_loops() const {
    return std::any_of(m_containers.begin(), m_containers.end(),
                       [](const State& s) { return s.in_loop; });
}
