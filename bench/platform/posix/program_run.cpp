/*
 * Creates named temporary files for writing, and runs an external program through posix_spawnp
 * with its standard input opened from a file and its standard output sent to an open stream. It
 * then waits for the program and reports whether it started, whether it was found, and whether it
 * exited with status 0.
 */
#include "platform/program_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace mppt::platform {

NewTemporaryFile create_temporary_file(const std::filesystem::path& folder, const std::string& prefix) {
    std::string name = (folder / (prefix + "XXXXXX")).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    std::FILE* stream = ::fdopen(fd, "w");
    if (stream == nullptr) {
        const int why = errno;
        ::close(fd);
        ::unlink(name.c_str());
        throw std::system_error(why, std::generic_category());
    }
    return {name, stream};
}

ProgramOutcome run_program(const std::string& program, const std::filesystem::path& input, std::FILE* output) {
    // Flushed first so that bytes already buffered in `output` land before the program's own.
    std::fflush(output);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(output), STDOUT_FILENO);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramOutcome outcome;
    if (spawned != 0) {
        // ENOENT means no program of that name was found on the PATH; any other error means it was
        // found but could not start.
        outcome.found = spawned != ENOENT;
        outcome.error = {spawned, std::generic_category()};
        return outcome;
    }
    outcome.started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}

const char* gnuplot_install_hint() noexcept { return "install the Debian package gnuplot-nox"; }

}  // namespace mppt::platform
