#include "app/Startup.h"

#include <optional>
#include <string>

#include "support/CustomException.h"
#include "ui/Application.h"

namespace {

std::optional<std::string> DescribeCustomException() {
  try {
    throw;
  } catch (const CustomException& error) {
    return error.Message();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::unique_ptr<TForm1> StartMainWindow() {
  ui::Application::SetDescriber(DescribeCustomException);
  return ui::Application::CreateForm(Form1);
}
