#include "home/my_app.h"
#include "toolkit/app_runner.h"

int main()
{
    return tavimor::tk::runApp(tavimor::home::kHostWindow, std::make_shared<tavimor::home::MyApp>());
}
