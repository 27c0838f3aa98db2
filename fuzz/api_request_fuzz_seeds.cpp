// Writes the seed corpus of api_request_fuzz: request lines for the root, the
// service objects and the "Fuzz" object (Get and Set of every attribute
// kind), font and product operations on files in the fuzz target's working
// directory (the product "product.poi" the target writes there with the
// test kit, and the system's DejaVu font), navigation and route layers over
// the target's stand-in "Route" and "Monitor", the map's styles, modes,
// fitting, following and route overview, broken lines, and lines that once
// went wrong.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const char* kLines[] = {
      "1,Nothing.Op\n2,Search.Nothing\n3,Op\n",
      "4,Fuzz.Get [b,i,u,f,s,n,r]\n",
      "5,Fuzz.Set {b:yes,i:-7,u:4294967295,f:1.5,s:\"x \\\"y\\\"\",n:abc,r:[1,2,3,4]}\n",
      "6,Fuzz.Set {b:yes,i:x}\n7,Fuzz.Get [b]\n",
      "8,Environment.GetFilesVersions\n9,GetTextureFormat\n268435461,SetAsDebugConnection\n",
      "10,Environment.LoadFonts [\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\",\"missing\",\".\"]\n",
      "11,ProductRegistry.AddProducts [[\"p\",\"product.poi\"],[\"p\",\"product.poi\"],[\"d\",\".\"]]\n",
      "12,ProductRegistry.RemoveProducts [\"p\",\"nope\"]\n",
      "13,ProductRegistry.RemoveProducts [\"p\"\n",
      "14,CreateMap m,[0,0,1,1]\n15,DestroyMap Search\n16,Search.StartQueueing\n",
      "17,Fuzz.Get [[[[[\n18,Fuzz.Set {\n19,Environment.LoadFonts [\"never\n",
      "20,Map.Get [autozoom,perspective3d,buildings3d,compass,style,bounds]\n"
      "21,Map.Set {style:night,bounds:[1,2,3,4]}\n",
      "22,Map.CreateLayer A,{visible:no,min_scale:2}\n23,Map.A.CreateObject Pin {location:[C,10.5,45.25]}\n"
      "24,Map.A.Pin.Get [location,graphics,scale,heading]\n25,Map.DestroyLayer A\n",
      "26,Map.SmokeLayer.SetSmokeColor #FF000080\n27,Map.SmokeLayer.SetSmokeColor #fff\n",
      "28,Map.Zoom 0.5,None,0\n29,Map.StartPan 10,10\n30,Map.PanChanged 20,30\n31,Map.SetDpi 160\n",
      "32,Map.SetWorldPosition 1.5,42.5,Linear,2\n33,Map.GetWorldPosition\n34,Map.AreAnimationsRunning\n",
      "35,Map.Swipe [3,4],100,Orbit,1\n36,Map.SetPerspectiveSettings [0,89][0,60],CubicEaseIn\n"
      "37,Map.SetBounds [0,0,1e,99999999999]\n38,Map.MoveTo 5,5,None,0,yes\n",
      "39,Map.CreateNavigationLayer N,Monitor\n40,Map.CreateRouteLayer R,Route,Monitor\n"
      "41,Map.DestroyRouteLayer R\n42,Map.DestroyNavigationLayer N\n43,DestroyMap Map\n44,CreateMap Map,[0,0,8,8]\n",
      "45,Map.CreateNavigationLayer N,Monitor\n46,Map.N.SetLocatorType 2\n47,Map.N.SetLocatorType -1\n"
      "48,Map.N.Set {compass:yes}\n49,Map.N.Get [compass]\n50,Map.CreateNavigationLayer M,Route\n",
      "51,Map.CreateRouteLayer R,Route,Monitor\n52,Map.R.SetInstructionsVisibility no\n"
      "53,Map.R.SetFlagsVisibility maybe\n54,Map.R.SetActive yes\n55,Map.R.Set {instruction_preview:yes}\n"
      "56,Map.R.FlyTo I100,[0,0,1,1],Linear,1\n57,Map.R.FlyTo R1I2,[0,0,1,1],None,0\n"
      "58,Map.R.FlyTo I5,[0,0,1,1],Wobbly,1\n59,Map.CreateRouteLayer S,Monitor,Route\n",
      "60,Map.PoisLayer.SetCategoriesVisibility {T1:yes,2:no,1T2:yes,T:no}\n"
      "61,Map.PoisLayer.SetCategoriesVisibility {T1:yes,T2:maybe}\n62,Map.PoisLayer.SetIconSizes {default:24,highlight:36}\n"
      "63,Map.PoisLayer.SetIconSizes {size:1}\n64,Map.Pick 4,4\n",
      "65,Map.Highlight [P5I1407374883553281,R1I2,X1I2R1I3R1I4,WE1N2,T3]\n66,Map.Highlight [P5I2,P5]\n"
      "67,Map.ResetHighlight\n68,Map.Highlight []\n",
      "69,Map.SetDayStyle {RoadGeometry_kDisplayClass0:[#FF0000,#00FF00],X:[#000000]Line_kRiver:[#00FF0080]}\n"
      "70,Map.SetNightStyle {Sky_kSkyGradient:[#000000,#ff0000]}\n71,Map.SetDayStyle {Line_kRoad:[#FF0000}\n",
      "72,Map.SetStoreColors {red:#FF0000,blue:#0000FF\n73,Map.SetStoreColors\n"
      "74,Map.SetCountryCodeState {red:[276,40],blue:[9],green:[}\n75,Map.ResetCountryCodeStates\n",
      "76,Map.EnableMode store\n77,Map.EnableMode store\n78,Map.EnableMode night\n79,Map.EnableMode default\n"
      "80,Map.EnableMode default\n",
      "81,Map.SetTextureResources {glow:[\"a.pvr\",[1,2,3,4,5,6]],glow:[\"b\",[65537,7,8,9,10]]}\n",
      "82,Map.ZoomTo [C9,S1I0,WE1N2],[0,0,480,800],None,0\n83,Map.ZoomTo [C9],[0,0,1,1],Linear,2\n"
      "84,Map.ZoomToPoint P5I1,[C,1.5,42.5],[0,0,480,400],None,0\n85,Map.ZoomToPoint S1I0,[L,R3I99],[0,0,1,1],None,0\n",
      "86,Map.StartFollowingNavigationMonitor Monitor\n87,Map.StartFollowingNavigationMonitor Route\n"
      "88,Map.StartFollowingNavigationMonitor Monitor,Bounce,1\n89,Map.StopFollowingNavigationMonitor\n",
      "90,Map.CreateRouteLayer R,Route,Monitor\n91,Map.StartRouteOverview [[R,Route],[L,Monitor]],[0,0,480,800],None,0\n"
      "92,Map.UpdateRouteOverview [],[0,0,480,800],Linear,1\n93,Map.StopRouteOverview\n94,Map.StopRouteOverview\n",
      // Regression: screen edges past the int range of pixels.
      "82,Map.ZoomTo [C9,S1I0,WE1N2],[0,0,480,800],None,0\n83,Map.ZoomTo [C9],[0,0,1N2],[0,0,480,800],None,0\n"
      "83,Map.ZoomTo [C9],[0,0,1,1],Linearl2\n"
      "84,Map.ZoomToPoint P5I1,[C,1.5,42.5],[0,0,48666666666666666666666666660,400],None,0\n\n",
      "95,Map.ZoomToPoint P5I1,[C,1.5,42.5],[-2147483904,0,2147483648,400],None,0\n",
      // Regression: a map's viewport whose far edge is past the int range.
      "43,DestroyMap Map\n44,CreateMap Map,[0,8888888888888888888888880,8,8]\n",
      "96,Map.SetBounds [2147483008,0,640,10]\n97,Map.Get [bounds]\n",
  };
  bool ok = true;
  int index = 0;
  for (const char* line : kLines) ok = fuzz::WriteSeed(dir + "/lines_" + std::to_string(index++), line) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(api_request_fuzz, WriteSeeds)
