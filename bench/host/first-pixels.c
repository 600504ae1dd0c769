// first-pixels X Y W H TIMEOUT_MS COMMAND: runs COMMAND (through sh), then polls
// the screen rectangle and prints, in milliseconds since COMMAND started, when it
// first showed the blank background (nearly all near-black) and, after that, when
// it first showed the page (many colours). What was there before the blank (a
// host's window, the page as it was) does not count. Also prints when COMMAND
// ended ("done"). COMMAND "double-click" is no command but a double-click of the
// first button where the pointer is, 80 ms apart, made here through XTEST so its
// second press is timed exactly ("clicked"). With FIRST_PIXELS_REFERENCE naming
// a PPM of the page as it shows, of the rectangle's size, the page counts as
// shown only once most of the rectangle looks like it, so a host's window
// drawn there first does not. Exits 3 on timeout.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum Look { looksBlank, looksLikePage, looksOther };

static double nowMs (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static volatile sig_atomic_t commandEnded = 0;
static double commandEndedAt = -1;

static void noteCommandEnded (int signal)
{
    (void) signal;
    if (! commandEnded)
    {
        commandEndedAt = nowMs();
        commandEnded = 1;
    }
}

static unsigned char seen[1 << 21]; // one bit per 24-bit colour
static unsigned char* reference = NULL; // RGB, the rectangle's size
static int referenceWidth = 0, referenceHeight = 0;

static void loadReference (const char* path)
{
    FILE* file = fopen (path, "rb");
    if (file == NULL || fscanf (file, "P6 %d %d 255", &referenceWidth, &referenceHeight) != 2 || fgetc (file) == EOF)
    {
        fprintf (stderr, "first-pixels: cannot read the reference %s\n", path);
        exit (2);
    }
    reference = malloc ((size_t) referenceWidth * (size_t) referenceHeight * 3);
    if (fread (reference, 3, (size_t) referenceWidth * (size_t) referenceHeight, file) != (size_t) referenceWidth * (size_t) referenceHeight)
        exit (2);
    fclose (file);
}

static int nearReference (unsigned long p, int x, int y)
{
    if (x >= referenceWidth || y >= referenceHeight)
        return 0;
    const unsigned char* r = reference + 3 * ((size_t) y * (size_t) referenceWidth + (size_t) x);
    const int tolerance = 24;
    return abs ((int) ((p >> 16) & 255u) - r[0]) <= tolerance && abs ((int) ((p >> 8) & 255u) - r[1]) <= tolerance
           && abs ((int) (p & 255u) - r[2]) <= tolerance;
}

static enum Look look (XImage* image, int w, int h)
{
    // Every other pixel each way: a look takes a few milliseconds, not tens.
    long distinct = 0, dark = 0, looked = 0, near = 0;
    memset (seen, 0, sizeof seen);

    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2, ++looked)
        {
            const unsigned long p = XGetPixel (image, x, y) & 0xffffff;
            if (! (seen[p >> 3] & (1 << (p & 7))))
            {
                seen[p >> 3] |= (unsigned char) (1 << (p & 7));
                ++distinct;
            }
            unsigned m = (unsigned) (p >> 16) & 255u;
            if (((p >> 8) & 255u) > m) m = (p >> 8) & 255u;
            if ((p & 255u) > m) m = p & 255u;
            if (m < 16) ++dark;
            if (reference != NULL && nearReference (p, x, y)) ++near;
        }

    // Three quarters like the page: the analyser and a hovered control differ.
    if (distinct > 200 && (reference == NULL || near > looked * 3 / 4)) return looksLikePage;
    if (distinct <= 200 && dark > looked * 9 / 10) return looksBlank;
    return looksOther;
}

int main (int argc, char** argv)
{
    if (argc != 7)
    {
        fprintf (stderr, "usage: first-pixels X Y W H TIMEOUT_MS COMMAND\n");
        return 2;
    }

    const int x = atoi (argv[1]), y = atoi (argv[2]), w = atoi (argv[3]), h = atoi (argv[4]);
    const double timeoutMs = atof (argv[5]);
    Display* display = XOpenDisplay (NULL);

    if (display == NULL || w <= 0 || h <= 0)
        return 2;

    if (getenv ("FIRST_PIXELS_REFERENCE") != NULL)
        loadReference (getenv ("FIRST_PIXELS_REFERENCE"));

    signal (SIGCHLD, noteCommandEnded);
    const double t0 = nowMs();

    if (strcmp (argv[6], "double-click") == 0)
    {
        // Pressed and released as xdotool clicks (12 ms down); the second press is when the user has double-clicked.
        for (int press = 0; press < 2; ++press)
        {
            if (press == 1)
            {
                usleep (80000 - 12000);
                printf ("clicked %.0f\n", nowMs() - t0);
            }
            XTestFakeButtonEvent (display, 1, True, CurrentTime);
            XFlush (display);
            usleep (12000);
            XTestFakeButtonEvent (display, 1, False, CurrentTime);
            XFlush (display);
        }
        fflush (stdout);
    }
    else if (fork() == 0)
    {
        execl ("/bin/sh", "sh", "-c", argv[6], (char*) 0);
        _exit (127);
    }

    double blankAt = -1;
    int doneReported = 0;

    while (nowMs() - t0 < timeoutMs)
    {
        const double t = nowMs();
        XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);

        if (image == NULL)
        {
            usleep (5000);
            continue;
        }

        const enum Look seenNow = look (image, w, h);
        XDestroyImage (image);

        if (commandEnded && ! doneReported)
        {
            doneReported = 1;
            printf ("done %.0f\n", commandEndedAt - t0);
            fflush (stdout);
        }

        if (seenNow == looksBlank && blankAt < 0)
        {
            blankAt = t - t0;
            printf ("blank %.0f\n", blankAt);
            fflush (stdout);
        }

        if (seenNow == looksLikePage && blankAt >= 0)
        {
            printf ("page %.0f\n", t - t0);
            return 0;
        }

        usleep (2000);
    }

    printf ("timeout\n");
    return 3;
}
