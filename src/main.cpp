#include "browser/process_setup.h"
#include "home/my_app.h"

int main()
{
    tavimor::browser::prepareProcess();
    // No command line: the application is all the program is.
    return tavimor::home::MyApp::create()->run(0, nullptr);
}
