/*
 * Hands the command line to runProcess and returns its status.
 */
#include "app/processentry.h"

int main(int argc, char** argv)
{
    return velmora::runProcess(argc, argv);
}
