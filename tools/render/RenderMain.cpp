#include "HostedPlugin.h"

int main()
{
    return 0;
}
