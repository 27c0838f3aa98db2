// Writes the seed corpus of routing_request_fuzz: request lines for the
// routing service, itineraries, waypoints, profiles, routes (every
// calculation key, clear, re-route, alternatives, totals, destroy) and
// roadbooks (start with and without an instruction identifier, stop),
// navigation monitors following routes and serving as their monitor, with
// client-named paths of the right and of other kinds, and broken lines.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const char* kLines[] = {
      "1,Routing.it.CreateRoute r\n2,Routing.it.r.Calculate {from:a,to:b,profile:Routing.car}\n",
      "3,Routing.it.CreateRoute s,\"text\"\n4,Routing.it.s.Calculate {from:a,to:b,profile:Routing.car,"
      "synchronous:yes,alternatives:2}\n5,Routing.it.s.GetTotalDistanceAndTime\n",
      "6,Routing.it.CreateRoute r\n7,Routing.it.r.Calculate {from:a,to:b,profile:Routing.car}\n"
      "8,Routing.it.r.Clear\n9,Routing.it.r.Clear\n10,Routing.it.r.Destroy\n",
      "11,Routing.it.CreateRoute r\n12,Routing.it.r.CreateRoadbook rb\n13,Routing.it.r.rb.Start\n"
      "14,Routing.it.r.Calculate {from:a,to:b,profile:Routing.car}\n15,Routing.it.r.rb.Stop\n",
      "16,Routing.it.CreateRoute r\n17,Routing.it.r.CreateRoadbook rb\n18,Routing.it.r.rb.Start I500000\n"
      "19,Routing.it.r.Calculate {from:a,to:b,profile:Routing.car,synchronous:yes}\n20,Routing.it.r.rb.Start\n",
      "21,Routing.it.CreateRoute r\n22,Routing.it.r.Calculate {from:a,to:b,profile:Routing.it.a,monitor:Routing.car}\n"
      "23,Routing.it.r.ReRoute Routing.car\n24,Routing.it.r.InitFromRouteAlternative Routing.car,1\n",
      "25,Routing.it.CreateRoute r\n26,Routing.it.CreateRoute q\n27,Routing.it.r.Calculate {from:a,to:b,"
      "profile:Routing.car,alternatives:3}\n28,Routing.it.q.InitFromRouteAlternative Routing.it.r,1\n"
      "29,Routing.it.q.InitFromRouteAlternative Routing.it.r,0\n",
      "30,Routing.CreateProfile p,{mode:Shortest,toll:no,ferry:no,motorways:no}\n31,Routing.p.Get [mode,toll]\n"
      "32,Routing.CreateProfile x,{mode:Bicycle}\n33,Routing.CreateProfile y,{nope:1}\n34,Routing.p.Destroy\n",
      "35,Routing.CreateItinerary i2\n36,Routing.i2.CreateWaypoint w,[C,1.5,42.5]\n"
      "37,Routing.i2.CreateWaypoint w,[C,1\n38,Routing.i2.CreateRoute r\n39,Routing.i2.r.Calculate {from:w,to:w,"
      "profile:Routing.car}\n40,Routing.i2.Destroy\n",
      "41,Routing.CreateItinerary i3\n42,Routing.i3.CreateRoute r\n"
      "43,Routing.i3.r.Calculate {from:a,to:b,profile:Routing.car}\n44,Routing.i3.Destroy\n",
      "51,Navigation.CreateNavigationMonitor m\n52,Navigation.m.FollowRoute Routing.car\n"
      "53,Routing.it.CreateRoute r\n54,Navigation.m.FollowRoute Routing.it.r\n"
      "55,Routing.it.r.Calculate {from:a,to:b,profile:Routing.car,monitor:Navigation.m}\n"
      "56,Routing.it.r.Calculate {from:a,to:b,profile:Routing.car}\n57,Routing.it.r.ReRoute Navigation.m\n"
      "58,Routing.it.r.Clear\n59,Navigation.m.StopFollowingRoute\n60,Navigation.m.StopFollowingRoute\n",
      // A calculation still running when the input's end destroys the
      // itinerary (its manager's solution once freed twice).
      "11,Routing.it.CreateRoute r\n42,Routing.it.r.CreateRoadbook rb\n12,Routing.it.r.rb.Start\n"
      "07,Routing.it.r.Calculate {from:a,to:b,profile:Routing.car}\n30,Routing.it.r.rb.Stop\n",
      "45,Routing.it.r.Calculate {\n46,Routing.it.r.Calculate {from:a,,}\n47,Routing.it.r.Calculate from:a\n"
      "48,Routing.CreateItinerary\n49,Routing.it.CreateWaypoint\n50,Routing.it.r.rb.Start Zzz\n",
  };
  bool ok = true;
  int index = 0;
  for (const char* line : kLines) ok = fuzz::WriteSeed(dir + "/lines_" + std::to_string(index++), line) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(routing_request_fuzz, WriteSeeds)
