// The TV's app-install service "zove.tp.install". Method names, field ids
// and types are wire format.

namespace py tvservices.install

// Nothing on the phone reads the two texts; the TV fills them.
exception InstallException {
  1: string code,
  2: string message
}

service InstallService {
  string getInstalledPackageVersion(1: string packageId) throws (1: InstallException exc),
  void installByProductId(1: string productId) throws (1: InstallException exc)
}
