#include "home/my_app.h"

int main()
{
    // No command line: the application is all the program is.
    return tavimor::home::MyApp::create()->run(0, nullptr);
}
