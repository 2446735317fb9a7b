#include "korvel_settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

static void parse_refused(KorvelSettings* s, const char* text)
{
    s->refuseAll = 0;
    s->refusedCount = 0;
    if (text == NULL)
        return;
    if (strcmp(text, "all") == 0) {
        s->refuseAll = 1;
        return;
    }
    const char* p = text;
    while (*p && s->refusedCount < KORVEL_MAX_REFUSED) {
        char* end = NULL;
        long v = strtol(p, &end, 10);
        if (end == p)
            break;
        s->refused[s->refusedCount++] = (int)v;
        p = end;
        while (*p == ',' || *p == ' ')
            ++p;
    }
}

void korvel_settings_read(KorvelSettings* s)
{
    memset(s, 0, sizeof(*s));
    s->speed = 1.0;

    const char* dir = getenv("KORVEL_OUTPUT_DIR");
    if (dir != NULL && *dir != '\0') {
        snprintf(s->dir, sizeof(s->dir), "%s", dir);
    } else {
        const char* root = getenv("BOARD_ROOT");
        if (root == NULL)
            root = "";
        snprintf(s->dir, sizeof(s->dir), "%s/var/korvel", root);
    }
    size_t len = strlen(s->dir);
    while (len > 1 && s->dir[len - 1] == '/')
        s->dir[--len] = '\0';

    const char* speed = getenv("KORVEL_SPEED");
    if (speed != NULL && *speed != '\0') {
        char* end = NULL;
        double v = strtod(speed, &end);
        if (end != speed && v >= 0.0)
            s->speed = v;
    }
    const char* wav = getenv("KORVEL_WAV");
    s->wavEnabled = wav != NULL && strcmp(wav, "1") == 0;
    parse_refused(s, getenv("KORVEL_REFUSE_FREQ"));
    const char* capture = getenv("KORVEL_CAPTURE");
    s->keepCapture = capture == NULL || strcmp(capture, "0") != 0;
}

int korvel_settings_refuses(const KorvelSettings* s, int freq)
{
    if (s->refuseAll)
        return 1;
    for (int i = 0; i < s->refusedCount; ++i)
        if (s->refused[i] == freq)
            return 1;
    return 0;
}

void korvel_make_dirs(const char* path)
{
    char tmp[4096];
    size_t len = strlen(path);
    if (len == 0 || len >= sizeof(tmp))
        return;
    memcpy(tmp, path, len + 1);
    for (char* p = tmp + 1; *p; ++p) {
        if (*p == '/') {
            *p = '\0';
            mkdir(tmp, 0755);
            *p = '/';
        }
    }
    mkdir(tmp, 0755);
}
