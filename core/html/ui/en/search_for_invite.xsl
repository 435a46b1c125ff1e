<?xml version="1.0" encoding="UTF-8"?>
<!-- The directory search for people, groups and resources. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">
        <nav class="searches">
          <a id="find-cals" class="search" data-view="search_for_cals" data-id="{//formdata/@id}" href="#">Calendars</a>
          <a id="find-components" class="search" data-view="search_for_components" data-id="{//formdata/@id}" href="#">Events and tasks</a>
          <a id="find-people" class="search" data-view="search_for_invite" data-id="{//formdata/@id}" href="#">People</a>
        </nav>
        <script>
          document.querySelectorAll("a.search").forEach(function(a) {
            a.href = "/command.shtml?view=" + a.dataset.view + ":main&amp;id=" + encodeURIComponent(a.dataset.id);
          });
        </script>
        <form class="dialog" id="search" method="post" action="/command.shtml">
          <xsl:call-template name="hidden"/>
          <input type="hidden" name="type" value="search_for_invite"/>
          <input type="hidden" name="myaction" value="search"/>
          <label for="what">Find people</label>
          <input type="text" id="what" name="what" value="{//directory_search/@search}"/>
          <p><input type="submit" id="find" value="Find"/></p>
          <xsl:if test="//directory_search/@limitedsearch"><p class="limited">Give at least <xsl:value-of select="//directory_search/@limitedsearch"/> characters.</p></xsl:if>
          <xsl:if test="//directory_search/@count = 0"><p class="nomatch">No one found.</p></xsl:if>
          <ul class="results">
            <xsl:for-each select="//directory_search/user">
              <li class="user" data-uid="{@uid}" data-calid="{@calid}">
                <span class="cn"><xsl:value-of select="@cn"/></span>
                <xsl:text> </xsl:text><span class="mail"><xsl:value-of select="@emailaddress"/></span>
              </li>
            </xsl:for-each>
          </ul>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
