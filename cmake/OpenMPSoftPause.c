/* Built and run at configure time by OpenMPRuntime.cmake, as C and as C++: does a soft pause of the OpenMP runtime end
 * the calling thread's team of workers, and only that? Exit status 0 when it does. */
#include <omp.h>

#include <dirent.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

static int threads(void)
{
    int count = 0;
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    for (struct dirent *entry; (entry = readdir(dir)) != NULL;)
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

/* A team's workers that end do so shortly after the pause returns. */
static int settlesAt(int expected)
{
    for (int i = 0; i < 1000 && threads() != expected; ++i)
        usleep(2000);
    return threads();
}

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int stage = 0;
static int members = 0;

static void moveTo(int next)
{
    pthread_mutex_lock(&lock);
    stage = next;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
}

static void waitFor(int awaited)
{
    pthread_mutex_lock(&lock);
    while (stage != awaited)
        pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
}

/* Another engine thread: a team of two, idle while this thread pauses. */
static void *other(void *unused)
{
    (void)unused;
#pragma omp parallel num_threads(2)
    {
#pragma omp atomic
        ++members;
    }
    moveTo(1);
    waitFor(2);
    return NULL;
}

int main(void)
{
    const int alone = threads();
    pthread_t thread;
    if (pthread_create(&thread, NULL, other, NULL) != 0)
        return 2;
    waitFor(1);
#pragma omp parallel num_threads(3)
    {
#pragma omp atomic
        ++members;
    }
    const int teams = threads();
    const int paused = omp_pause_resource_all(omp_pause_soft);
    const int after = settlesAt(alone + 2);
    moveTo(2);
    pthread_join(thread, NULL);
    printf("with a team of 2 on another thread and one of 3 on this thread the process had %d threads (%d before); "
           "this thread's soft pause %s and left %d, not %d\n",
           teams, alone, paused == 0 ? "returned" : "failed", after, alone + 2);
    return members == 5 && teams == alone + 4 && paused == 0 && after == alone + 2 ? 0 : 1;
}
