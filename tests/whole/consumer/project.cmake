# A program outside the tree that finds Velmora as an installed package. The install test copies this file into a
# fresh folder as its CMakeLists.txt, beside consumer.cpp.
cmake_minimum_required(VERSION 3.25)
project(VelmoraConsumer LANGUAGES CXX)

find_package(Velmora 4.0 REQUIRED)

add_executable(consumer consumer.cpp)
target_link_libraries(consumer PRIVATE Velmora::velmora)
