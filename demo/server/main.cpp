// tavimor-demo-server: serves the demo front end that scripts/run.sh points the program at.
#include "demo_server.h"

#include <iostream>

int main(int argc, char** argv)
{
    try {
        // argv[0] is skipped; the pointer pair builds the vector from the remaining arguments.
        auto arguments = demo::parseArguments({argv + 1, argv + argc});
        if (arguments.help) {
            std::cout << demo::usage;
            return 0;
        }
        demo::DemoServer server(TAVIMOR_DEMO_CERT, TAVIMOR_DEMO_KEY, TAVIMOR_DEMO_SITE, std::cout);
        return demo::serveUntilSignalled(server, arguments.port, std::cout);
    } catch (const demo::UsageError& error) {
        // Usage mistakes exit with 2 and reprint the usage. Other exceptions reaching here, such
        // as an unreadable certificate or site folder, exit with 1.
        std::cerr << "tavimor-demo-server: " << error.what() << "\n" << demo::usage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "tavimor-demo-server: " << error.what() << "\n";
        return 1;
    }
}
