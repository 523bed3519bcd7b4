/*
 * Turns the text the docker client prints into value structs, keeping no state between calls.
 * Listings are read line by line: content_lines drops blank lines, then a line is either decoded
 * as JSON or split at its TABs, its fields taken by position. A line that is not JSON or has too
 * few fields is skipped, whereas a decoded container of the wrong shape or an unreadable
 * percentage throws DockerOutputError. The container list is built in two passes: parse_containers
 * reads the containers, parse_inspection the details and unknown ids, and with_details joins the
 * two by id prefix.
 */
#include "controllers/docker/docker_output.h"

#include "core/text/json_text.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QStringList>

namespace {

// The exception carries the text as UTF-8.
[[noreturn]] void unreadable(const QString& text) { throw DockerOutputError(text.toStdString()); }

// The text of a field Docker prints as text; other JSON values by their JSON
// spelling, null and a missing key as "".
QString text_field(const nlohmann::ordered_json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Stricter than text_field: only a missing key gives `fallback`. A null or a number under the key
// throws.
QString strict_text_field(const nlohmann::ordered_json& data, const char* key,
                          const char* fallback) {
    const auto it = data.find(key);
    if (it == data.end())
        return QString::fromLatin1(fallback);
    if (!it->is_string())
        unreadable(QCoreApplication::translate("DockerOutput",
                                               "Ungültige Docker-Ausgabe: \"%1\" ist kein Text: %2")
                       .arg(QLatin1String(key), QString::fromStdString(json_excerpt(*it))));
    return QString::fromStdString(it->get<std::string>());
}

// Non-empty lines of the trimmed output.
QStringList content_lines(const QString& output) {
    QStringList lines;
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return lines;
    for (const QString& line : trimmed.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

// One line of the statistics template split at its TABs: whether it tells
// of a container without processes. For such a one older clients print
// "--", newer ones zero processes and no memory.
bool without_processes(const QStringList& f) {
    // value(7) gives an empty text when the line has only seven fields, so then the CPU field
    // alone decides. f[2] and f[3] are read unchecked, so callers test the field count first. Zero
    // processes count only together with memory such as "0B / 0B".
    const QString pids = f.value(7).trimmed();
    return f[2].trimmed() == QLatin1String("--") || pids == QLatin1String("--") ||
           (pids == QLatin1String("0") && f[3].startsWith(QLatin1String("0B /")));
}

// One line of the statistics template split at its TABs, at least 7 fields.
ContainerStats stats_from_fields(const QStringList& f) {
    // "12MiB / 2GiB" gives usage "12MiB" and limit "2GiB". Without the separator split still
    // returns one element, so memory[0] exists and the limit stays empty.
    const QStringList memory = f[3].split(QStringLiteral(" / "));
    // Filled by position in the member order of ContainerStats. Nearly all members are text, so a
    // changed order there would still compile and put values in the wrong place.
    return ContainerStats{f[0],
                          f[1],
                          docker_output::parse_percent(f[2]),
                          memory[0],
                          memory.size() >= 2 ? memory[1] : QString(),
                          docker_output::parse_percent(f[4]),
                          f[5],
                          f[6],
                          f.value(7)};
}

std::optional<nlohmann::ordered_json> decode(const QString& line) {
    auto value = parse_json(line.toStdString());
    // A discarded value is how nlohmann reports a failed parse. JSON null is a valid value and
    // passes, so callers that need an object check for one themselves.
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// A label's value as the inspect template prints it: text, or null where
// the client templates over the raw JSON of a container without labels.
QString label_field(const nlohmann::ordered_json& data, const char* key) {
    const auto it = data.find(key);
    return it != data.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

// The id in a line such as "Error: No such container: 4f2c9a0b1d3e"
// (--type container) or "Error: No such object: ..." (older clients, or
// the daemon's own "Error response from daemon: No such container: ...").
std::optional<QString> unknown_container(const QString& line) {
    for (const QLatin1String marker :
         {QLatin1String("No such container: "), QLatin1String("No such object: ")}) {
        // The marker may stand anywhere, since the daemon's prefix can come before it, but the
        // line has to begin with "Error". For "Error: No such object: 4f2c" the marker is found at
        // 7 and is 16 long, so the id is the text from 23 on.
        const qsizetype at = line.indexOf(marker);
        if (at >= 0 && line.startsWith(QLatin1String("Error")))
            return line.mid(at + marker.size()).trimmed();
    }
    return std::nullopt;
}

} // namespace

ContainerHealth container_health_from_value(const QString& value) {
    if (value == QLatin1String("starting"))
        return ContainerHealth::STARTING;
    if (value == QLatin1String("healthy"))
        return ContainerHealth::HEALTHY;
    if (value == QLatin1String("unhealthy"))
        return ContainerHealth::UNHEALTHY;
    // An empty text, which label_field gives for a null or missing value, ends here too.
    return ContainerHealth::NONE;
}

QString container_state_value(ContainerState state) {
    switch (state) {
    case ContainerState::RUNNING: return QStringLiteral("running");
    case ContainerState::STOPPED: return QStringLiteral("stopped");
    case ContainerState::PAUSED: return QStringLiteral("paused");
    case ContainerState::RESTARTING: return QStringLiteral("restarting");
    case ContainerState::EXITED: return QStringLiteral("exited");
    case ContainerState::DEAD: return QStringLiteral("dead");
    case ContainerState::CREATED: return QStringLiteral("created");
    case ContainerState::UNKNOWN: break;
    }
    return QStringLiteral("unknown");
}

ContainerState container_state_from_value(const QString& value) {
    // Relies on the enumerators counting up from 0 with UNKNOWN last: a state declared after
    // UNKNOWN would not be found. Going through container_state_value keeps the spellings in one
    // place.
    for (int i = 0; i <= static_cast<int>(ContainerState::UNKNOWN); ++i) {
        const auto state = static_cast<ContainerState>(i);
        if (container_state_value(state) == value)
            return state;
    }
    return ContainerState::UNKNOWN;
}

bool container_is_running(ContainerState state) {
    return state == ContainerState::RUNNING || state == ContainerState::PAUSED ||
           state == ContainerState::RESTARTING;
}

Container Container::from_dict(const nlohmann::ordered_json& data) {
    if (!data.is_object())
        unreadable(QCoreApplication::translate("DockerOutput",
                                               "Ungültige Docker-Ausgabe: kein JSON-Objekt: %1")
                       .arg(QString::fromStdString(json_excerpt(data))));
    Container c;
    // The comparison is exact, hence the lower case. A missing "State" becomes "unknown" and so
    // ContainerState::UNKNOWN.
    c.state = container_state_from_value(strict_text_field(data, "State", "unknown").toLower());
    c.id = text_field(data, "ID");
    c.image = text_field(data, "Image");
    c.status = text_field(data, "Status");
    c.ports = text_field(data, "Ports");
    c.created = text_field(data, "CreatedAt");
    QString name = strict_text_field(data, "Names", "");
    // Leading slashes are not part of the name shown: "/web" becomes "web". A name of slashes only
    // ends up empty.
    qsizetype slashes = 0;
    while (slashes < name.size() && name[slashes] == QLatin1Char('/'))
        ++slashes;
    c.name = name.mid(slashes);
    return c;
}

namespace docker_output {

QList<Container> parse_containers(const QString& output) {
    QList<Container> containers;
    for (const QString& line : content_lines(output)) {
        // Only text that is not JSON is skipped. A line such as "[]" decodes, and from_dict then
        // throws, which gives up the whole list.
        if (auto value = decode(line))
            containers.append(Container::from_dict(*value));
    }
    return containers;
}

std::optional<Container> parse_first_container(const QString& output) {
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only the first line counts: if it is not JSON, the result is nullopt even when a container
    // follows.
    const auto value = decode(trimmed.section(QLatin1Char('\n'), 0, 0));
    if (!value)
        return std::nullopt;
    return Container::from_dict(*value);
}

double parse_percent(const QString& field) {
    QString number = field;
    while (number.endsWith(QLatin1Char('%')))
        number.chop(1);
    // Reached by "%" as well as by an empty field. "--" is not empty, fails the conversion below
    // and throws, so lines of containers without processes have to be sorted out before.
    if (number.isEmpty())
        return 0.0;
    bool ok = false;
    const double value = number.trimmed().toDouble(&ok);
    if (!ok)
        unreadable(QCoreApplication::translate(
                       "DockerOutput", "Ungültiger Prozentwert in der Docker-Ausgabe: \"%1\"")
                       .arg(field));
    return value;
}

QString clean_log_text(const QString& text) {
    QString clean = text;
    // The pairs go first: replacing single carriage returns before them would turn one CR LF into
    // two line ends.
    clean.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    clean.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return clean;
}

QList<ContainerStats> parse_stats(const QString& output) {
    QList<ContainerStats> stats;
    for (const QString& line : content_lines(output)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // Containers without processes are not filtered here, so a CPU field of "--" throws in
        // parse_percent. parse_usage leaves such lines out.
        if (f.size() >= 7)
            stats.append(stats_from_fields(f));
    }
    return stats;
}

ContainerFigures parse_container_figures(const QString& output) {
    for (const QString& line : content_lines(output)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 7)
            continue;
        // Neither figures nor an error: this is how a container without processes is told apart
        // from a failure. The first line with enough fields decides, later ones are not read.
        if (without_processes(f))
            return {};
        return {stats_from_fields(f), QString()};
    }
    return {std::nullopt,
            QCoreApplication::translate("DockerOutput", "docker stats lieferte keine Werte")};
}

ContainerInspection parse_inspection(const QString& output, const QString& errors) {
    ContainerInspection inspection;
    for (const QString& line : content_lines(output)) {
        const std::optional<nlohmann::ordered_json> value = decode(line);
        if (!value || !value->is_object())
            continue;
        ContainerDetails d;
        d.id = label_field(*value, "id");
        // with_details matches by id, so an object without one could not be assigned to any
        // container.
        if (d.id.isEmpty())
            continue;
        d.health = container_health_from_value(label_field(*value, "health"));
        // Anything but an integer leaves the default of 0.
        if (const auto restarts = value->find("restarts");
            restarts != value->end() && restarts->is_number_integer())
            d.restarts = restarts->get<int>();
        d.compose.name = label_field(*value, "project");
        d.compose.working_dir = label_field(*value, "dir");
        const QString files = label_field(*value, "files");
        if (!files.isEmpty())
            d.compose.config_files = files.split(QLatin1Char(','), Qt::SkipEmptyParts);
        inspection.details.append(d);
    }
    for (const QString& line : content_lines(errors)) {
        if (const std::optional<QString> id = unknown_container(line))
            inspection.unknown.append(*id);
    }
    return inspection;
}

QList<Container> with_details(const QList<Container>& containers,
                              const ContainerInspection& inspection) {
    // docker ps names a container by the start of its id, 12 characters
    // unless told otherwise.
    constexpr qsizetype SHORT_ID = 12;
    // The pointers refer into inspection.details, which stays unchanged for the whole call. If two
    // full ids share their first 12 characters, the later one takes the entry.
    QHash<QString, const ContainerDetails*> by_short_id;
    for (const ContainerDetails& d : inspection.details)
        by_short_id.insert(d.id.left(SHORT_ID), &d);
    const QSet<QString> unknown(inspection.unknown.begin(), inspection.unknown.end());
    auto details_of = [&](const QString& id) -> const ContainerDetails* {
        // Every text starts with the empty one, so without this check a container without an id
        // would get the first details in the list.
        if (id.isEmpty())
            return nullptr;
        // The startsWith check matters for listed ids longer than 12 characters, where an equal
        // start does not yet mean the same container.
        if (const ContainerDetails* d = by_short_id.value(id.left(SHORT_ID));
            d && d->id.startsWith(id))
            return d;
        // Catches what the hash cannot: an id shorter than 12 characters, such as "4f2c", equals
        // no 12-character key, and of two ids with the same start only one is in the hash.
        for (const ContainerDetails& d : inspection.details) {
            if (d.id.startsWith(id))
                return &d;
        }
        return nullptr;
    };
    QList<Container> known;
    for (Container c : containers) {
        // Compared as whole texts, not by prefix: a container is dropped only if the error line
        // named it exactly as the listing did.
        if (unknown.contains(c.id))
            continue;
        // A container that inspect neither described nor called unknown stays in the list, with
        // `restarts` unset rather than 0.
        if (const ContainerDetails* d = details_of(c.id)) {
            c.health = d->health;
            c.restarts = d->restarts;
            c.compose = d->compose;
        }
        known.append(c);
    }
    return known;
}

QList<ContainerStats> parse_usage(const QString& output) {
    QList<ContainerStats> figures;
    for (const QString& line : content_lines(output)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // The field count has to be tested first, since without_processes indexes into the list.
        if (f.size() >= 7 && !without_processes(f))
            figures.append(stats_from_fields(f));
    }
    return figures;
}

QList<DockerImage> parse_images(const QString& output) {
    QList<DockerImage> images;
    for (const QString& line : content_lines(output)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // Fields after the fifth are ignored; the first five follow the member order of
        // DockerImage.
        if (f.size() < 5)
            continue;
        images.append(DockerImage{f[0], f[1], f[2], f[3], f[4]});
    }
    return images;
}

nlohmann::ordered_json parse_info(const QString& output) {
    // Decoded as one value, so the JSON may span several lines. Failed parses and non-objects give
    // an empty object, so callers can look up keys without checking the type.
    auto value = decode(output);
    if (!value || !value->is_object())
        return nlohmann::ordered_json::object();
    return *value;
}

} // namespace docker_output
