/* An app that hides its memory, as security-minded apps do: it makes itself non-dumpable,
 * says "ready", and waits for a line, or the end, on its standard input. */
#include <stdio.h>
#include <sys/prctl.h>

int main(void) {
    char line[16];
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        perror("prctl");
        return 1;
    }
    puts("ready");
    fflush(stdout);
    if (fgets(line, sizeof line, stdin) == NULL)
        return 0; /* the end of the input ends it as a line does */
    return 0;
}
