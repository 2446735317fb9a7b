#include "app/ServiceMain.h"

int ServiceMain(int, char**)
{
    return 0;
}
