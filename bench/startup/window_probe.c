/* Starts a program and measures it as a user sees it: the time from the start until its first
 * top-level window is mapped (visible), its resident memory once it has been idle for a while,
 * and optionally the CPU time it uses while left alone and how often each of its threads wakes
 * up meanwhile (its voluntary context switches: each is one sleep ended). Then it asks the program to quit
 * (SIGTERM) and waits for it. The window is recognised by the _NET_WM_PID property JUCE sets
 * before it maps a window, so no name or polling is involved: the probe waits for the X server's
 * MapNotify event.
 *
 * Usage: window_probe [--settle MS] [--idle-cpu MS] [--timeout MS] -- program [args...]
 * Prints one line: "map_ms=<float> rss_kb=<int> cpu_ms=<float> wakeups_per_s=<float> threads=<list>"
 * (cpu_ms and wakeups_per_s -1, threads "-", without --idle-cpu); the list names each thread
 * with its wake-ups a second, "name:rate" joined by commas, spaces in names as '_'.
 * Exit status 0 on success, 1 when the program ended or showed no window in time. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static void sleep_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
    {
    }
}

/* The _NET_WM_PID of window, or -1. */
static long window_pid(Display* display, Window window, Atom pidAtom)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != NULL && count == 1 && format == 32)
        pid = (long)*(unsigned long*)data;
    if (data != NULL)
        XFree(data);
    return pid;
}

static long rss_kb(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (f == NULL)
        return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f) != NULL)
        if (sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    fclose(f);
    return kb;
}

/* The threads of a process with their voluntary context switches and their time on a CPU so far
 * (nanoseconds, from schedstat: exact, where the clock ticks of /proc/PID/stat would count a short
 * burst as 0 or as a whole 10 ms tick). */
#define MAX_THREADS 64
struct Threads
{
    int count;
    long tid[MAX_THREADS];
    long switches[MAX_THREADS];
    long long run_ns[MAX_THREADS];
    char name[MAX_THREADS][32];
};

static void read_threads(pid_t pid, struct Threads* t)
{
    char path[96];
    t->count = 0;
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* dir = opendir(path);
    if (dir == NULL)
        return;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL && t->count < MAX_THREADS)
    {
        if (entry->d_name[0] == '.')
            continue;
        const int i = t->count;
        t->tid[i] = atol(entry->d_name);
        t->switches[i] = -1;
        snprintf(t->name[i], sizeof t->name[i], "?");
        snprintf(path, sizeof path, "/proc/%d/task/%ld/comm", (int)pid, t->tid[i]);
        FILE* f = fopen(path, "r");
        if (f != NULL)
        {
            if (fgets(t->name[i], sizeof t->name[i], f) != NULL)
                t->name[i][strcspn(t->name[i], "\n")] = '\0';
            fclose(f);
        }
        for (char* c = t->name[i]; *c != '\0'; c++)
            if (*c == ' ' || *c == ',' || *c == ':')
                *c = '_';
        snprintf(path, sizeof path, "/proc/%d/task/%ld/status", (int)pid, t->tid[i]);
        f = fopen(path, "r");
        if (f != NULL)
        {
            char line[256];
            while (fgets(line, sizeof line, f) != NULL)
                if (sscanf(line, "voluntary_ctxt_switches: %ld", &t->switches[i]) == 1)
                    break;
            fclose(f);
        }
        t->run_ns[i] = 0;
        snprintf(path, sizeof path, "/proc/%d/task/%ld/schedstat", (int)pid, t->tid[i]);
        f = fopen(path, "r");
        if (f != NULL)
        {
            if (fscanf(f, "%lld", &t->run_ns[i]) != 1)
                t->run_ns[i] = 0;
            fclose(f);
        }
        t->count++;
    }
    closedir(dir);
}

static int ended(pid_t pid, int* status)
{
    return waitpid(pid, status, WNOHANG) == pid;
}

int main(int argc, char** argv)
{
    long settle = 1000, idleCpu = -1, timeout = 20000;
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++)
    {
        if (i + 1 >= argc)
            break;
        if (strcmp(argv[i], "--settle") == 0)
            settle = atol(argv[++i]);
        else if (strcmp(argv[i], "--idle-cpu") == 0)
            idleCpu = atol(argv[++i]);
        else if (strcmp(argv[i], "--timeout") == 0)
            timeout = atol(argv[++i]);
        else
            break;
    }
    if (i >= argc || strcmp(argv[i], "--") != 0 || i + 1 >= argc)
    {
        fprintf(stderr, "usage: window_probe [--settle MS] [--idle-cpu MS] [--timeout MS] -- program [args...]\n");
        return 2;
    }
    char** command = argv + i + 1;

    Display* display = NULL;
    for (int tries = 0; display == NULL && tries < 100; tries++)
    {
        display = XOpenDisplay(NULL);
        if (display == NULL)
            sleep_ms(50);
    }
    if (display == NULL)
    {
        fprintf(stderr, "window_probe: cannot open the display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = now_ms();
    pid_t child = fork();
    if (child < 0)
    {
        perror("window_probe: fork");
        return 1;
    }
    if (child == 0)
    {
        execvp(command[0], command);
        fprintf(stderr, "window_probe: cannot start %s: %s\n", command[0], strerror(errno));
        _exit(127);
    }

    int status = 0;
    double mapped = -1;
    while (mapped < 0)
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect &&
                window_pid(display, event.xmap.window, pidAtom) == (long)child)
            {
                mapped = now_ms() - start;
                break;
            }
        }
        if (mapped >= 0)
            break;
        if (ended(child, &status))
        {
            fprintf(stderr, "window_probe: %s ended before showing a window\n", command[0]);
            return 1;
        }
        if (now_ms() - start > timeout)
        {
            fprintf(stderr, "window_probe: no window of %s within %ld ms\n", command[0], timeout);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 1;
        }
        struct pollfd pfd = {ConnectionNumber(display), POLLIN, 0};
        poll(&pfd, 1, 10);
    }
    XCloseDisplay(display);

    sleep_ms(settle);
    const long rss = rss_kb(child);
    double cpu = -1;
    double wakeups = -1;
    char threadList[2048] = "-";
    if (idleCpu > 0)
    {
        static struct Threads before, after;
        read_threads(child, &before);
        sleep_ms(idleCpu);
        read_threads(child, &after);
        /* A thread born during the interval counts from zero; one that ended is not seen. */
        long total = 0;
        long long runNs = 0;
        size_t used = 0;
        threadList[0] = '\0';
        for (int a = 0; a < after.count; a++)
        {
            long start0 = 0;
            long long ran0 = 0;
            for (int b = 0; b < before.count; b++)
                if (before.tid[b] == after.tid[a])
                {
                    start0 = before.switches[b];
                    ran0 = before.run_ns[b];
                }
            const long n = after.switches[a] - start0;
            total += n;
            runNs += after.run_ns[a] - ran0;
            used += (size_t)snprintf(threadList + used, used < sizeof threadList ? sizeof threadList - used : 0,
                                     "%s%s:%.1f", a == 0 ? "" : ",", after.name[a], n * 1000.0 / idleCpu);
        }
        wakeups = total * 1000.0 / idleCpu;
        cpu = runNs / 1e6;
    }

    kill(child, SIGTERM);
    const double asked = now_ms();
    while (!ended(child, &status))
    {
        if (now_ms() - asked > 10000)
        {
            fprintf(stderr, "window_probe: %s did not end within 10 s of SIGTERM\n", command[0]);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 1;
        }
        sleep_ms(10);
    }
    printf("map_ms=%.1f rss_kb=%ld cpu_ms=%.2f wakeups_per_s=%.1f threads=%s\n", mapped, rss, cpu, wakeups,
           threadList);
    return rss > 0 ? 0 : 1;
}
