#pragma once

namespace inkfold::test {

// Holds an exclusive lock that every test process starting servers on the default lane's
// fixed port takes first, so that parallel runs take turns instead of racing for it (a
// server of another test there would be adopted, or move ours to another port).
class AdoptedPortTurn
{
public:
    AdoptedPortTurn();
    ~AdoptedPortTurn();
    AdoptedPortTurn(const AdoptedPortTurn &) = delete;
    AdoptedPortTurn &operator=(const AdoptedPortTurn &) = delete;

private:
    int _fd = -1;
};

} // namespace inkfold::test
