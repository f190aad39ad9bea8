// Program entry: no command-line options are read.
#include "app/Quillet.h"

int main(int argc, char** argv)
{
    CQuilletiApp app(argc, argv);
    return app.Run();
}
