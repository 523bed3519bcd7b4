// Container lines, statistics, images and info as `docker` prints them.
#include "controllers/docker/docker_output.h"

#include <cstddef>
#include <cstdint>

// Feeds the same text to each parser in a try block of its own, so a DockerOutputError from one
// does not keep the next from running. parse_info stands outside the blocks: anything it throws,
// or another exception type from the rest, ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString output =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)docker_output::parse_containers(output);
    } catch (const DockerOutputError&) {
    }
    try {
        (void)docker_output::parse_first_container(output);
    } catch (const DockerOutputError&) {
    }
    try {
        (void)docker_output::parse_stats(output);
    } catch (const DockerOutputError&) {
    }
    try {
        (void)docker_output::parse_container_figures(output);
    } catch (const DockerOutputError&) {
    }
    try {
        (void)docker_output::parse_images(output);
    } catch (const DockerOutputError&) {
    }
    (void)docker_output::parse_info(output);
    return 0;
}
