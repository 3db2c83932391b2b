// Runs a command with a folder on a small filesystem of its own, which a test can fill up: a tmpfs, or an ext4
// image on a loop device (root only), holding a copy of what the folder held. The filesystem lives in a mount
// namespace of the command's own, so nobody else sees it over the folder (others reach it through
// /proc/<pid>/root/<folder>) and it goes when the command ends, however it ends.
//
//   qv-small-disk tmpfs|ext4 KIBIBYTES FOLDER -- COMMAND [ARGS...]
//
// Not root, it takes a user namespace that maps only its own user and group (to themselves, so the command runs as
// who started it and the session bus still knows it). Exit status: the command's; 77 when this system cannot give it
// such a filesystem (standard error says why); 1 when the copy or the mount fails; 2 for bad usage.

#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int kCannotHere = 77;

[[noreturn]] void fail(int status, const std::string &what)
{
    std::fprintf(stderr, "qv-small-disk: %s\n", what.c_str());
    std::exit(status);
}

std::string systemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

bool writeFile(const std::string &path, const std::string &text)
{
    std::ofstream file(path);
    file << text;
    file.close();
    return bool(file);
}

// A user namespace that maps only this user and group, to themselves: its mounts are this process's own to make.
bool enterUserNamespace()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
        fail(kCannotHere, "cannot map its user into its user namespace");
    return true;
}

// The namespace the filesystem lives in, with mounts that never reach the rest of the system. Root takes a mount
// namespace alone (a loop device needs the system's own user namespace); root in a container that may not do that,
// and everybody else, a user namespace with it.
void enterMountNamespace(bool ext4)
{
    if (getuid() == 0 && unshare(CLONE_NEWNS) == 0) {
        // Entered.
    } else if (ext4) {
        fail(kCannotHere, getuid() == 0 ? systemError("no mount namespace of its own")
                                        : std::string("only root mounts an ext4 image"));
    } else if (!enterUserNamespace()) {
        fail(kCannotHere, systemError("no user and mount namespace of its own"));
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail(kCannotHere, systemError("cannot make its mounts private"));
}

// Runs a system tool to its end; its messages go to standard error.
bool run(std::vector<std::string> command)
{
    // The tools that make filesystems live in the administrator's folders, which a user's path may lack.
    const char *path = std::getenv("PATH");
    const std::string withTools = std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
    setenv("PATH", withTools.c_str(), 1);
    std::vector<char *> argv;
    for (std::string &argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void mountFilesystem(bool ext4, long kibibytes, const std::string &at)
{
    if (!ext4) {
        const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0700";
        if (mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            fail(kCannotHere, systemError("cannot mount a tmpfs"));
        return;
    }
    // The loop device holds the image open; once mounted, its name can go.
    const std::string image = at + ".img";
    if (!writeFile(image, std::string()) || truncate(image.c_str(), off_t(kibibytes) * 1024) != 0)
        fail(1, systemError("cannot make the image " + image));
    // No blocks reserved for root: the command may well run as root, and the disk is to be full for it too.
    const bool made = run({"mkfs.ext4", "-q", "-F", "-m", "0", image});
    const bool mounted = made && run({"mount", "-t", "ext4", "-o", "loop", image, at});
    std::filesystem::remove(image);
    if (!made)
        fail(kCannotHere, "mkfs.ext4 could not make an ext4 image");
    if (!mounted)
        fail(kCannotHere, "cannot mount an ext4 image on a loop device");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6 || std::strcmp(argv[4], "--") != 0 ||
        (std::strcmp(argv[1], "tmpfs") != 0 && std::strcmp(argv[1], "ext4") != 0) || std::atol(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: qv-small-disk tmpfs|ext4 KIBIBYTES FOLDER -- COMMAND [ARGS...]\n");
        return 2;
    }
    const bool ext4 = std::strcmp(argv[1], "ext4") == 0;
    const long kibibytes = std::atol(argv[2]);
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::canonical(argv[3], error);
    if (error || !fs::is_directory(folder))
        fail(2, std::string(argv[3]) + " is not a folder");

    enterMountNamespace(ext4);
    // Made beside the folder, filled with its copy, then moved over it.
    std::string staging = folder.string() + ".small-disk-XXXXXX";
    if (!mkdtemp(staging.data()))
        fail(1, systemError("cannot make a folder beside " + folder.string()));
    mountFilesystem(ext4, kibibytes, staging);
    fs::copy(folder, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error)
        fail(1, "cannot copy " + folder.string() + " onto the new filesystem: " + error.message());
    if (mount(staging.c_str(), folder.c_str(), nullptr, MS_MOVE, nullptr) != 0)
        fail(1, systemError("cannot move the new filesystem onto " + folder.string()));
    rmdir(staging.c_str());

    execvp(argv[5], argv + 5);
    fail(127, systemError(std::string("cannot run ") + argv[5]));
}
