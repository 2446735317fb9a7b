/*
 * Hands the process arguments to ServiceMain and exits with its result.
 */
#include "app/ServiceMain.h"

int main(int argc, char** argv)
{
    return ServiceMain(argc, argv);
}
