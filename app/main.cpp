#include "CQuendalApp.h"

int main(int argc, char** argv)
{
    return CQuendalApp::Run(argc, argv);
}
