/*
 * Starts a program with its standard output and errors led into two pipes, reads both to the end,
 * and only then collects the exit status. When a pipe, the start or a normal exit fails, the
 * status stays -1. Pictures are read through libpng's simplified interface into packed rows of
 * RGB.
 */
#include "program.h"

#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Reads both pipes to their ends together, so that a program which fills one while nobody reads it is not left waiting.
void ReadAll(int output, int errors, ProgramRun& run) {
    pollfd pipes[] = {{.fd = output, .events = POLLIN}, {.fd = errors, .events = POLLIN}};
    std::string* const texts[] = {&run.output, &run.errors};
    char buffer[4096];
    for (int open = 2; open > 0;) {
        if (poll(pipes, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (size_t index = 0; index < 2; ++index) {
            if (pipes[index].fd < 0 || pipes[index].revents == 0)
                continue;
            const ssize_t size = read(pipes[index].fd, buffer, sizeof buffer);
            if (size > 0) {
                texts[index]->append(buffer, size);
            } else if (size == 0 || errno != EINTR) {
                close(pipes[index].fd);
                // poll ignores a negative descriptor, so the closed pipe no longer wakes the loop.
                pipes[index].fd = -1;
                --open;
            }
        }
    }
    // Closes what is left when poll itself has failed.
    for (const pollfd& pipe : pipes) {
        if (pipe.fd >= 0)
            close(pipe.fd);
    }
}

void ClosePipe(const int (&ends)[2]) {
    close(ends[0]);
    close(ends[1]);
}

} // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These point into the strings of words, which must not change until the program has started.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int output[2], errors[2];
    // The child keeps only the copies that dup2 makes, which lose the close-on-exec flag.
    if (pipe2(output, O_CLOEXEC) != 0)
        return {};
    if (pipe2(errors, O_CLOEXEC) != 0) {
        ClosePipe(output);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    pid_t child = 0;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a writing end, the pipe never ends and ReadAll would wait forever.
    close(output[1]);
    close(errors[1]);

    ProgramRun run;
    ReadAll(output[0], errors[0], run);
    // A child killed by a signal has no exit status and leaves -1.
    if (int status = 0; !failed && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

Picture::RGB Picture::At(uint32_t x, uint32_t y) const {
    // Widened before multiplying, so that large pictures do not overflow. In a width of 4, (1, 2)
    // starts at byte (2 * 4 + 1) * 3 = 27.
    const uint8_t* pixel = &rgb.at((size_t{y} * width + x) * 3);
    return {pixel[0], pixel[1], pixel[2]};
}

std::optional<Picture> ReadPNG(const std::string& path) {
    png_image image{.version = PNG_IMAGE_VERSION};
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return std::nullopt;
    // PNG_IMAGE_SIZE depends on the format, so this comes first.
    image.format = PNG_FORMAT_RGB;
    Picture picture{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
        return std::nullopt;
    return picture;
}
