#include "ServedFolderRule.h"

#include <gtest/gtest.h>

namespace {

const char kRootOrHome[] = "The folder cannot be the root folder, the home folder or a folder holding it";
const char kHidden[] = "The folder cannot be a hidden folder or lie inside one";
const char kSystem[] = "The folder cannot be a system folder or lie inside one";

} // namespace

TEST(ServedFolderRule, AcceptsOnlyFoldersAPersonKeepsMusicIn)
{
    const struct {
        const char *home;
        const char *folder;
        const char *refusal; // null: accepted
    } cases[] = {
        // The home folder: what lies in it is the user's, unless it is hidden.
        {"/home/u", "/home/u/Music", nullptr},
        {"/home/u", "/home/u/Documents/Murvane", nullptr},
        {"/home/u", "/home/u/Music/Sets 2024", nullptr},
        {"/home/u", "/home/u/Music.d", nullptr},
        {"/home/u", "/home/u", kRootOrHome},
        {"/home/u", "/home", kRootOrHome},
        {"/home/u", "/", kRootOrHome},
        {"/home/u", "/home/u/.ssh", kHidden},
        {"/home/u", "/home/u/.config/autostart", kHidden},
        {"/home/u", "/home/u/.local/share/applications", kHidden},
        {"/home/u", "/home/u/Music/.stash", kHidden},
        // The system's folders, for root as for anyone; /root is a system folder unless it is the home.
        {"/home/u", "/etc", kSystem},
        {"/home/u", "/etc/music", kSystem},
        {"/home/u", "/usr/share/sounds", kSystem},
        {"/home/u", "/var/lib/mpd/music", kSystem},
        {"/home/u", "/var/tmp/music", kSystem},
        {"/home/u", "/bin", kSystem},
        {"/home/u", "/boot/efi", kSystem},
        {"/home/u", "/dev/shm/music", kSystem},
        {"/home/u", "/proc/self/cwd", kSystem},
        {"/home/u", "/sys/kernel", kSystem},
        {"/home/u", "/run/user/1000", kSystem},
        {"/home/u", "/opt/app", kSystem},
        {"/home/u", "/srv/www", kSystem},
        {"/home/u", "/root/Music", kSystem},
        {"/root", "/root/Music", nullptr},
        {"/root", "/root", kRootOrHome},
        // Folders that hold the folders of users and disks: refused themselves, not what is inside.
        {"/home/u", "/tmp", kSystem},
        {"/home/u", "/media", kSystem},
        {"/home/u", "/mnt", kSystem},
        {"/home/u", "/tmp/murvane-companion-x/music", nullptr},
        {"/home/u", "/media/u/Disk/Music", nullptr},
        {"/home/u", "/mnt/music", nullptr},
        {"/home/u", "/home/other/Music", nullptr}, // left to the owner check
        {"/home/u", "/media/u/Disk/.Trash-1000", kHidden},
        {"/home/u", "/tmp/.X11-unix", kHidden},
        // Names are compared whole, not as text prefixes.
        {"/home/u", "/etcetera/music", nullptr},
        {"/home/u", "/usr2", nullptr},
        {"/home/u", "/data/Music", nullptr},
        // A home folder in a system or hidden folder: only what lies below it counts.
        {"/var/lib/svc", "/var/lib/svc/Music", nullptr},
        {"/var/lib/svc", "/var/lib/svc/.cache", kHidden},
        {"/var/lib/svc", "/var/lib/other", kSystem},
        {"/tmp/run/.private/home", "/tmp/run/.private/home/Music", nullptr},
        {"/tmp/run/.private/home", "/tmp/run/.private/other", kHidden},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " with the home " + c.home);
        const auto refusal = ServedFolderRule::pathRefusal(c.folder, c.home);
        if (c.refusal) {
            EXPECT_EQ(refusal, c.refusal);
        } else {
            EXPECT_EQ(refusal, std::nullopt);
        }
    }
}
