/* The least a program can do to learn the size of every JPEG picture in a folder: list
 * the folder, and for each .jpg or .jpeg file open it, walk the markers with lseek past
 * each segment up to the frame header, read the frame's size and close the file.
 * read-headers FOLDER prints how many pictures it measured and the sum of their sides. */

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static int isJpegName(const char *name)
{
    const char *dot = strrchr(name, '.');
    return dot && (strcasecmp(dot, ".jpg") == 0 || strcasecmp(dot, ".jpeg") == 0);
}

/* Returns 0 and the frame's size, or -1. */
static int frameSize(int fd, unsigned *width, unsigned *height)
{
    unsigned char b[8];
    if (read(fd, b, 2) != 2 || b[0] != 0xFF || b[1] != 0xD8)
        return -1;
    for (;;) {
        if (read(fd, b, 4) != 4 || b[0] != 0xFF)
            return -1;
        while (b[1] == 0xFF) { /* fill bytes before the marker code */
            b[1] = b[2];
            b[2] = b[3];
            if (read(fd, b + 3, 1) != 1)
                return -1;
        }
        const unsigned marker = b[1];
        const unsigned length = (unsigned)b[2] << 8 | b[3];
        if (length < 2)
            return -1;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (read(fd, b, 5) != 5)
                return -1;
            *height = (unsigned)b[1] << 8 | b[2];
            *width = (unsigned)b[3] << 8 | b[4];
            return 0;
        }
        if (lseek(fd, (off_t)length - 2, SEEK_CUR) < 0)
            return -1;
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: read-headers FOLDER\n");
        return 2;
    }
    DIR *dir = opendir(argv[1]);
    if (!dir) {
        perror(argv[1]);
        return 1;
    }
    const int dirFd = dirfd(dir);
    unsigned long count = 0, sides = 0, failed = 0;
    struct dirent *e;
    while ((e = readdir(dir)) != NULL) {
        if (e->d_name[0] == '.' || !isJpegName(e->d_name))
            continue;
        const int fd = openat(dirFd, e->d_name, O_RDONLY | O_CLOEXEC);
        unsigned w = 0, h = 0;
        if (fd < 0 || frameSize(fd, &w, &h) != 0)
            ++failed;
        else {
            ++count;
            sides += w + h;
        }
        if (fd >= 0)
            close(fd);
    }
    closedir(dir);
    printf("%lu pictures, %lu failed, sides %lu\n", count, failed, sides);
    return failed ? 1 : 0;
}
