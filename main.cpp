// The multiplication drill on its text-screen console.
#include "console/startup.h"
#include "drill/drill.h"
#include "drill/time_of_day.h"

int main(int argc, char** argv)
{
    console::start_console(argc, argv, console::Program{&drill::record_time_base, &drill::run_drill});
}
